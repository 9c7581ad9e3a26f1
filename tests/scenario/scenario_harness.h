// Scenario tests: the kit's programs run through dosrun on drives that are
// temporary host directories, with keys fed on standard input. A run gives
// dosrun's exit status, the screen snapshots taken at every keyboard read and
// at the end, and what reached the printer.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace scenario {

namespace fs = std::filesystem;

// Where the build put dosrun, the sample install disk and the test programs.
fs::path binary_dir();
// The source tree (for the sample files the disk was mastered from).
fs::path source_dir();

// Empty when dosrun, the install disk and the test programs are built; else
// what is missing, for GTEST_SKIP.
std::string missing_pieces();

#define SKIP_UNLESS_KIT_BUILT()                                                                    \
    do {                                                                                           \
        const std::string missing = ::scenario::missing_pieces();                                  \
        if (!missing.empty()) {                                                                    \
            GTEST_SKIP() << "not built yet: " << missing;                                          \
        }                                                                                          \
    } while (false)

// One screen snapshot: 25 rows of UTF-8, trailing blanks removed, the
// 1-based cursor position, the bells rung since the snapshot before, and the
// raw cells (character and attribute of each, row by row).
struct Screen {
    std::vector<std::string> rows;
    int cursor_row = 0;
    int cursor_column = 0;
    int bells = -1;     // -1 when the snapshot has no bells line
    std::string cells;  // 4000 bytes, empty when the cells file is missing

    // The code page 437 character and the attribute of a cell, 1-based; -1
    // outside the screen or without cells.
    int character(int row, int column) const;
    int attribute(int row, int column) const;

    // Row n, 1-based ("" past the end).
    const std::string& row(int n) const;
    // The first 1-based row that holds text, 0 when none does.
    int find(std::string_view text) const;
    bool contains(std::string_view text) const { return find(text) != 0; }
    // True when every row is empty.
    bool blank() const;
    // The rows joined by line feeds, for failure messages.
    std::string text() const;
};

struct Outcome {
    int status = -1;     // dosrun's exit status
    std::string errors;  // dosrun's standard error
    std::vector<Screen> screens;
    std::string printed;  // the bytes that reached PRN

    // The snapshot taken at the end.
    const Screen& last() const;
};

// What a run is given beyond its drives.
struct RunOptions {
    std::string keys;  // bytes of standard input: "\r" is Enter, "\0" + scan code a key
    std::string cwd;   // --cwd, empty: the program's drive at its root
    std::vector<std::string> arguments;    // the program's command line
    std::vector<std::string> environment;  // --env NAME=VALUE
};

// The snapshot taken when the last keyboard read began: where a run whose
// keys ran out was waiting.
const Screen& at_last_read(const Outcome& outcome);

// A set of drives for one test, each a directory under a temporary root that
// is removed when the set goes.
class Drives {
  public:
    Drives();
    ~Drives();
    Drives(const Drives&) = delete;
    Drives& operator=(const Drives&) = delete;

    // An empty drive.
    fs::path empty(char letter);
    // A copy of the sample install disk (build/disk).
    fs::path install_disk(char letter = 'A');
    // The host directory of a drive made before.
    fs::path path(char letter) const;

    // Writes a file (a DOS path relative to the drive's root, with
    // backslashes), making its directories.
    void write(char letter, const std::string& dos_path, const std::string& content);
    // The host path of a DOS path on a drive.
    fs::path host(char letter, const std::string& dos_path) const;
    // A file's bytes; empty when it does not exist.
    std::string read(char letter, const std::string& dos_path) const;
    bool exists(char letter, const std::string& dos_path) const;
    // Removes a file from a drive.
    void remove(char letter, const std::string& dos_path);
    // Replaces a file on a drive by a copy of a host file.
    void replace(char letter, const std::string& dos_path, const fs::path& from);
    // The names of the plain files directly in a directory of a drive.
    std::vector<std::string> files(char letter, const std::string& dos_directory = "") const;
    // The names of everything directly in a directory of a drive.
    std::vector<std::string> entries(char letter, const std::string& dos_directory = "") const;

    // Runs a DOS program (such as A:INSTALL) on these drives.
    Outcome run(const std::string& program, const RunOptions& options);

  private:
    fs::path root_;
    std::map<char, fs::path> drives_;
    int runs_ = 0;
};

// dosrun's command line for a run on these drives, with the scenario's own
// programs mounted as TOOLS_DRIVE: --cwd (when not empty), --env, --screens,
// --printer, then the program and its arguments.
std::vector<std::string> dosrun_command(const std::map<char, fs::path>& drives,
                                        const std::string& program, const std::string& cwd,
                                        const std::vector<std::string>& environment,
                                        const fs::path& screens, const std::string& printer,
                                        const std::vector<std::string>& arguments = {});

// Runs a command with the file keys as its standard input, its standard
// output thrown away and its standard error written to errors. Gives its
// exit status (128 + the signal when one ended it; a watchdog alarm ends a
// run that hangs), or -1 when it could not be run.
int run_with_keys(const std::vector<std::string>& command, const fs::path& keys,
                  const fs::path& errors);

// The snapshots 001.txt, 002.txt, ... of a --screens directory, in order,
// each with its cells file (001.cells, ...).
std::vector<Screen> read_snapshots(const fs::path& directory);

// The host path of a file of the sample install disk.
fs::path disk_file(const std::string& name);
// The host path of a program the build made (build/programs/NAME).
fs::path built_program(const std::string& name);
// The host path of a sample source file (sample/...).
fs::path sample_file(const std::string& relative);
// A host file's bytes.
std::string read_host_file(const fs::path& path);
// A host file's modification time, in seconds.
long long modification_seconds(const fs::path& path);

// The drive letter under which run() mounts the scenario's own programs
// (STEPS.COM); no scenario writes to it.
constexpr char TOOLS_DRIVE = 'T';

// Keys: Enter, and an extended key by its scan code.
inline constexpr std::string_view ENTER = "\r";
std::string extended_key(unsigned char scan_code);

// Lines a screen is expected to show from its first row; a test compares the
// rows of a snapshot with them one by one.
void expect_rows(const Screen& screen, int first_row, const std::vector<std::string>& rows);

}  // namespace scenario
