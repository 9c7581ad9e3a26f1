// Scenario tests: the kit's programs run through dosrun on drives that are
// temporary host directories, with keys fed on standard input. A run gives
// dosrun's exit status, the screen snapshots taken at every keyboard read and
// at the end, and what reached the printer (tests/harness/program_run.h).
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/build_tree.h"
#include "tests/harness/host_files.h"
#include "tests/harness/program_run.h"
#include "tests/harness/snapshots.h"
#include "tests/harness/temporary_directory.h"

namespace scenario {

namespace fs = std::filesystem;

using harness::at_last_read;
using harness::binary_dir;
using harness::DriveMap;
using harness::Outcome;
using harness::ProgramRun;
using harness::read_host_file;
using harness::RunOptions;
using harness::Screen;
using harness::source_dir;

// Empty when dosrun, the install disk and the test programs are built; else
// what is missing.
std::string missing_pieces();

// The build makes everything a scenario runs: a piece missing fails the test.
#define REQUIRE_KIT_BUILT()                                                                        \
    do {                                                                                           \
        const std::string missing = ::scenario::missing_pieces();                                  \
        if (!missing.empty()) {                                                                    \
            FAIL() << "not built: " << missing;                                                    \
        }                                                                                          \
    } while (false)

// The drive letter under which every run mounts the scenario's own programs
// (STEPS.COM); no scenario writes to it.
constexpr char TOOLS_DRIVE = 'T';

// The drives with the scenario's own programs added as TOOLS_DRIVE.
DriveMap with_tools_drive(const DriveMap& drives);

// A set of drives for one test, each a directory under a temporary root that
// is removed when the set goes.
class Drives {
  public:
    Drives();
    Drives(const Drives&) = delete;
    Drives& operator=(const Drives&) = delete;

    // An empty drive.
    fs::path empty(char letter);
    // A copy of the sample install disk (build/disk).
    fs::path install_disk(char letter = 'A');
    // The host directory of a drive made before.
    fs::path path(char letter) const;
    // Every drive made so far, by letter.
    const DriveMap& mounted() const { return drives_; }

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

    // Runs a DOS program (such as A:INSTALL) on these drives and TOOLS_DRIVE.
    Outcome run(const std::string& program, const RunOptions& options) const;
    // The same run, started for a test that acts while it runs.
    ProgramRun start(const std::string& program, const RunOptions& options,
                     harness::Keyboard keyboard = harness::Keyboard::KEYS) const;

  private:
    harness::TemporaryDirectory root_;
    DriveMap drives_;
};

// The drives most scenarios start from: the sample install disk as A:,
// empty drives B: and C:. Skipped while the kit is not built.
class KitDrivesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    Drives drives;
};

// The host path of a file of the sample install disk.
fs::path disk_file(const std::string& name);
// The host path of a program the build made (build/programs/NAME).
fs::path built_program(const std::string& name);
// The host path of a sample source file (sample/...).
fs::path sample_file(const std::string& relative);
// A host file's modification time, in seconds.
long long modification_seconds(const fs::path& path);

// The names an installation of the sample disk leaves in its destination:
// the startup set, the control set with MT2.OVL (made in the build), and
// CONFIG.SYS.
std::set<std::string> installed_names();
// The names the startup set alone leaves: its members and CONFIG.SYS.
std::set<std::string> startup_names();
// The names as a set, to compare with one.
std::set<std::string> as_set(const std::vector<std::string>& names);

// Keys: Enter, and an extended key by its scan code.
inline constexpr std::string_view ENTER = "\r";
std::string extended_key(unsigned char scan_code);

// Lines a screen is expected to show from its first row; a test compares the
// rows of a snapshot with them one by one.
void expect_rows(const Screen& screen, int first_row, const std::vector<std::string>& rows);

}  // namespace scenario
