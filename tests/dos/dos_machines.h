// The machines of the DOS scenarios and what they leave: fixture drives
// whose files carry one time stamp, FAT floppy images made from them with
// mtools, the DOS build under DOSBox 0.74 or DOSBox-X, the host build under
// dosrun, and listings of the drives afterwards.
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/host_files.h"
#include "tests/harness/program_run.h"
#include "tests/harness/setup.h"

namespace dos_test {

namespace fs = std::filesystem;

using harness::DriveMap;
using harness::lines_of;
using harness::read_host_file;
using harness::shell_word;
using harness::write_host_file;

// A fixture file: a path under the drive (slashes), and its text; a path
// ending in a slash is a directory.
struct FixtureFile {
    std::string path;
    std::string text;
};

struct Drive {
    char letter;
    std::vector<FixtureFile> files;
};

enum class Machine { DOSBOX, DOSBOX_X };

// DOSBox 0.74's configuration: the tests' own (tests/dos/dosbox_run.sh) or
// the one it has built in. DOSBox-X runs with one configuration.
enum class Configuration { TESTS, DEFAULT };

// How a drive reaches the DOS machine: a folder, or a FAT floppy image of
// that many kilobytes.
enum Medium : int { FOLDER = 0, K360 = 360, K720 = 720, K1440 = 1440 };

// One DOS machine and the media of drives A: (the install disk) and B:.
struct Layout {
    Machine machine = Machine::DOSBOX;
    Configuration configuration = Configuration::TESTS;
    Medium install_disk = FOLDER;
    Medium floppy = FOLDER;
};

// One machine's run: where its drives are and what it ended with.
struct MachineRun {
    fs::path root;  // drives as root/A, root/B, ...; images as root/A.img, ...
    time_t started = 0;
    std::vector<std::string> state;   // SCRDUMP's cursor, drive and exit lines
    std::string input_left;           // its "input" line: keys left unread
    std::vector<std::string> screen;  // 25 rows, UTF-8, trailing blanks removed
};

// Every file the scenarios start with carries this stamp on both machines.
time_t fixture_time();

// A copy of a folder in which every file and folder has the fixture's stamp.
void copy_tree_keeping_times(const fs::path& from, const fs::path& to);

// The fixture files in folder (made if missing), with the fixture's stamp.
void write_fixture_files(const fs::path& folder, const std::vector<FixtureFile>& files);

// A freshly formatted floppy image holding what folder holds, names and
// modification times kept; a volume label when label is not empty.
void make_floppy_image(const fs::path& image, Medium kilobytes, const fs::path& folder,
                       const std::string& label);

// Replaces folder's contents by the files of a floppy image, with mtools'
// mcopy: names, sizes and the dates DOS stored.
void extract_floppy_image(const fs::path& image, const fs::path& folder);

// " --drive L=DIR" or " --floppy L=IMAGE" for the runners' command lines.
std::string drive_option(char letter, const fs::path& where, Medium medium);

// Runs program (a DOS file name and its arguments, as words for the shell)
// on a DOS machine with SCRDUMP, from the keys file run.root/keys.txt,
// and reads what SCRDUMP recorded. PRN goes to run.root/printer.txt where
// the machine has a printer. Gives false when the machine is not installed
// and the set-up is not required (then the test skips, MISSING_SETUP).
// Other options for the runner (such as --resident) go in runner_options.
bool run_on_dos_machine(MachineRun& run, const Layout& layout, const std::string& drive_options,
                        const std::string& program, const std::string& runner_options = "");

// The same through dosrun and the host build on the drives' folders, from
// A:\, with SCRDUMP on run.root/T; the screen is dosrun's last snapshot.
void run_on_host(MachineRun& run, const DriveMap& drives, const std::string& program);

// A file or folder on a drive as its listing shows it.
struct Listed {
    bool directory;
    uintmax_t size;
    std::string stamp;  // DOS's date and time: local, two-second units
    time_t time;
};
std::map<std::string, Listed> list_drive(const fs::path& folder);

// A file's bytes on both machines, a difference shown by its first offset.
void expect_same_bytes(const fs::path& on_host, const fs::path& on_dos, const std::string& name);

// fsck.fat on every image (*.img) in the DOS machine's run.root, its drives'
// and those its runner made of folders: DOSBox-X must leave them clean;
// DOSBox 0.74 may leave only its known faults (tests/dos/fat_image.h), each
// named in the test's output.
void check_images(const MachineRun& dos, const Layout& layout);

}  // namespace dos_test
