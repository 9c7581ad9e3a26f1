// The installer's and TUTORKIT's scenarios on both machines: the virtual DOS
// (dosrun, the host build) and a real DOS (DOSBox, the DOS build). Each
// scenario starts both from the same drives and the same keys, and the two
// must end alike: the same final screen and cursor, the same current drive
// and directory, the same exit code, the same files with the same sizes and
// dates on every drive.
//
// Left out of the comparison, because DOSBox 0.74 differs from DOS there
// (never copied into the virtual DOS):
//  - the dates of files written during the run: DOSBox ignores setting a
//    file's date and time (57h, 01h), so a copied or unpacked file carries
//    the time it was written instead of its source's;
//  - what reaches PRN: DOSBox throws printer output away;
//  - the errorlevel its COMMAND.COM /C gives back (always 0): no scenario
//    shows it on the screen;
//  - the sizes of the install disk's programs, which are each machine's own
//    build;
//  - Ctrl-C: a Ctrl-C byte in redirected input hangs DOSBox 0.74, so no
//    scenario here ends by Ctrl-C;
//  - input that ends before the program stops asking: DOSBox's line input
//    can wait for ever at the end of redirected input, so every scenario
//    gives all the keys its program asks for.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/cp437.h"

namespace fs = std::filesystem;

namespace {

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

struct Scenario {
    const char* name;
    const char* program;  // started with A: current
    std::string keys;
    std::vector<Drive> drives;  // besides A:, the install disk
    // Under DOSBox, A: is this floppy image of the DOS install disk (a copy)
    // instead of its folder; nullptr for the folder.
    const char* floppy_image = nullptr;
    // Files taken off the install disk (its folder) before the run.
    std::vector<std::string> removed_from_disk = {};
};

// Every file the scenarios start with carries this stamp on both machines.
time_t fixture_time() {
    std::tm when{};
    when.tm_year = 2023 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 12;
    when.tm_min = 34;
    when.tm_sec = 56;
    when.tm_isdst = -1;
    return std::mktime(&when);
}

void set_time(const fs::path& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

time_t modification_time(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mtime;
}

// DOS's packed date and time of a host time, in local time, two-second units.
std::string dos_stamp(time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec / 2 * 2);
    return text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// One machine's run of a scenario.
struct MachineRun {
    fs::path root;  // drives as root/A, root/B, ...
    time_t started = 0;
    std::vector<std::string> state;   // SCRDUMP's cursor, drive and exit lines
    std::vector<std::string> screen;  // 25 rows, UTF-8, trailing blanks removed
};

void copy_tree_keeping_times(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            copy_tree_keeping_times(entry.path(), target);
        } else {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
        set_time(target, fixture_time());
    }
}

void prepare(MachineRun& run, const Scenario& scenario, const fs::path& install_disk,
             bool on_dosbox) {
    fs::remove_all(run.root);
    fs::create_directories(run.root / "T");
    if (on_dosbox && scenario.floppy_image != nullptr) {
        fs::copy_file(fs::path(DOS_PROGRAMS_DIR) / scenario.floppy_image, run.root / "A.img");
    } else {
        copy_tree_keeping_times(install_disk, run.root / "A");
        for (const std::string& name : scenario.removed_from_disk) {
            ASSERT_TRUE(fs::remove(run.root / "A" / name)) << name;
        }
    }
    for (const Drive& drive : scenario.drives) {
        const fs::path directory = run.root / std::string(1, drive.letter);
        fs::create_directories(directory);
        for (const FixtureFile& file : drive.files) {
            const fs::path path = directory / file.path;
            if (file.path.back() == '/') {
                fs::create_directories(path);
            } else {
                fs::create_directories(path.parent_path());
                write_text(path, file.text);
                set_time(path, fixture_time());
            }
        }
    }
    write_text(run.root / "keys.txt", scenario.keys);
}

std::string drive_options(const MachineRun& run, const Scenario& scenario) {
    std::string options = fs::exists(run.root / "A.img")
                              ? " --floppy " + quoted("A=" + (run.root / "A.img").string())
                              : " --drive " + quoted("A=" + (run.root / "A").string());
    for (const Drive& drive : scenario.drives) {
        const std::string letter(1, drive.letter);
        options += " --drive " + quoted(letter + "=" + (run.root / letter).string());
    }
    return options;
}

// SCRDUMP's lines before its "screen" section.
std::vector<std::string> state_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> state;
    for (const std::string& line : lines) {
        if (line == "screen") {
            break;
        }
        state.push_back(line);
    }
    return state;
}

void run_on_host(MachineRun& run, const Scenario& scenario) {
    fs::create_directories(run.root / "screens");
    fs::copy_file(fs::path(DOS_HOST_TOOLS_DIR) / "SCRDUMP.COM", run.root / "T" / "SCRDUMP.COM");
    run.started = std::time(nullptr);
    const std::string command =
        quoted(DOSRUN) + drive_options(run, scenario) + " --drive " +
        quoted("T=" + (run.root / "T").string()) + " --cwd 'A:\\' --screens " +
        quoted((run.root / "screens").string()) + " --printer " +
        quoted((run.root / "printer.txt").string()) + " -- 'T:\\SCRDUMP.COM' 'T:\\SCREEN.TXT' " +
        quoted(scenario.program) + " < " + quoted((run.root / "keys.txt").string()) + " > " +
        quoted((run.root / "dosrun.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_text(run.root / "dosrun.log");
    run.state = state_lines(lines_of(read_text(run.root / "T" / "SCREEN.TXT")));

    // The launcher's last snapshot is the screen at the end.
    std::vector<fs::path> snapshots;
    for (const auto& entry : fs::directory_iterator(run.root / "screens")) {
        if (entry.path().extension() == ".txt") {
            snapshots.push_back(entry.path());
        }
    }
    ASSERT_FALSE(snapshots.empty());
    std::sort(snapshots.begin(), snapshots.end());
    std::vector<std::string> rows = lines_of(read_text(snapshots.back()));
    ASSERT_EQ(rows.size(), 27u) << snapshots.back();
    rows.resize(25);  // without its cursor and bells lines; SCRDUMP gave the cursor
    run.screen = rows;
}

// Gives false when DOSBox is not installed.
bool run_on_dosbox(MachineRun& run, const Scenario& scenario) {
    run.started = std::time(nullptr);
    const std::string command =
        quoted(DOSBOX_RUN) + " --work " + quoted(run.root.string()) + " --tools " +
        quoted(DOS_PROGRAMS_DIR) + drive_options(run, scenario) + " --start A: --keys " +
        quoted((run.root / "keys.txt").string()) + " -- " + quoted(scenario.program) + " > " +
        quoted((run.root / "run.log").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        return false;
    }
    EXPECT_EQ(status, 0) << read_text(run.root / "run.log");
    const std::vector<std::string> lines = lines_of(read_text(run.root / "T" / "SCREEN.TXT"));
    run.state = state_lines(lines);
    const auto screen = std::find(lines.begin(), lines.end(), "screen");
    EXPECT_GE(lines.end() - screen, 26) << "no screen in SCRDUMP's record";
    if (lines.end() - screen < 26) {
        return true;
    }
    for (auto row = screen + 1; row != screen + 26; ++row) {
        std::string text;
        for (char c : *row) {
            host::append_cp437_as_utf8(text, static_cast<uint8_t>(c));
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        run.screen.push_back(text);
    }
    return true;
}

struct Listed {
    bool directory;
    uintmax_t size;
    std::string stamp;
    time_t time;
};

std::map<std::string, Listed> list_drive(const fs::path& drive) {
    std::map<std::string, Listed> listing;
    for (const auto& entry : fs::recursive_directory_iterator(drive)) {
        const std::string name = fs::relative(entry.path(), drive).string();
        if (entry.is_directory()) {
            listing[name] = Listed{true, 0, "", 0};
        } else {
            const time_t when = modification_time(entry.path());
            listing[name] = Listed{false, entry.file_size(), dos_stamp(when), when};
        }
    }
    return listing;
}

void compare_drive(char letter, const MachineRun& host, const MachineRun& dosbox) {
    const std::string name(1, letter);
    const auto on_host = list_drive(host.root / name);
    const auto on_dosbox = list_drive(dosbox.root / name);
    std::vector<std::string> host_names, dosbox_names;
    for (const auto& [path, listed] : on_host) {
        host_names.push_back(path);
    }
    for (const auto& [path, listed] : on_dosbox) {
        dosbox_names.push_back(path);
    }
    ASSERT_EQ(host_names, dosbox_names) << "the files on drive " << letter;
    for (const auto& [path, listed] : on_host) {
        const Listed& other = on_dosbox.at(path);
        EXPECT_EQ(listed.directory, other.directory) << letter << ":" << path;
        const bool own_program =
            letter == 'A' && (path.ends_with(".COM") || path.ends_with(".EXE"));
        if (!listed.directory && !own_program) {
            EXPECT_EQ(listed.size, other.size) << letter << ":" << path;
        }
        // A file DOSBox wrote during the run has the time of writing, whatever
        // date the program set: only the others' dates can be compared.
        const bool written_in_run = other.time + 2 >= dosbox.started;
        if (!listed.directory && !written_in_run) {
            EXPECT_EQ(listed.stamp, other.stamp) << letter << ":" << path;
        }
    }
}

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row + "\n";
    }
    return text;
}

// Names the scenario in test output instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class DosScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(DosScenario, EndsAlikeOnBothMachines) {
    const Scenario& scenario = GetParam();
    const fs::path work = fs::path(DOS_TEST_WORK) / scenario.name;

    MachineRun dosbox;
    dosbox.root = work / "dosbox";
    prepare(dosbox, scenario, DOS_DISK_DIR, true);
    if (!run_on_dosbox(dosbox, scenario)) {
        GTEST_SKIP() << "DOSBox is not installed";
    }
    MachineRun host;
    host.root = work / "host";
    prepare(host, scenario, HOST_DISK_DIR, false);
    run_on_host(host, scenario);

    EXPECT_EQ(joined(host.screen), joined(dosbox.screen)) << "the final screen";
    EXPECT_EQ(host.state, dosbox.state) << "cursor, current drive and directory, exit code";
    if (scenario.floppy_image == nullptr) {
        compare_drive('A', host, dosbox);
    }
    for (const Drive& drive : scenario.drives) {
        compare_drive(drive.letter, host, dosbox);
    }
}

const std::vector<FixtureFile> EARLIER_INSTALLATION = {
    {"GRADES/MT.EXE", "old program"},     {"GRADES/MT1.OVL", "old overlay"},
    {"GRADES/STATUS.DBF", "old status"},  {"GRADES/DATA/CLASS1.DBF", "a teacher's grades"},
    {"AUTOEXEC.BAT", "PATH C:\\DOS\r\n"},
};

const Scenario SCENARIOS[] = {
    {"install_hard_disk", "A:\\INSTALL.COM", "1\rA:\rC:\rGRADES\r", {{'C', {}}}},
    {"install_hard_disk_nested",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rSCHOOL\\GRADES\r",
     {{'C', {{"SCHOOL/", ""}}}}},
    {"install_hard_disk_over_earlier",
     "A:\\INSTALL.COM",
     "1\ra:\rc:\rgrades\r",
     {{'C', EARLIER_INSTALLATION}}},
    {"install_hard_disk_trailing_backslash",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\\\r",
     {{'C', {}}}},
    {"install_hard_disk_missing_parent",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rNOSUCH\\GRADES\r",
     {{'C', {}}}},
    {"install_hard_disk_without_config_sys",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', {}}},
     nullptr,
     {"CONFIG.SYS"}},
    {"install_hard_disk_refused_answers",
     "A:\\INSTALL.COM",
     "1\rA\rA:\rCC\rC:\r\\GRADES\rGRADES\r",
     {{'C', {}}}},
    {"install_hard_disk_keeps_other_files",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', {{"GRADES/NOTES.DBF", "a note"}, {"GRADES/LETTER.TXT", "a letter"}}}}},
    {"install_wrong_answers_then_exit", "A:\\INSTALL.COM", "7\r\r4\r", {}},
    {"install_one_floppy", "A:\\INSTALL.COM", "2\rA:\rxB:\rx", {{'B', {}}}},
    {"install_one_floppy_quit", "A:\\INSTALL.COM", "2\rA:\rq", {{'B', {}}}},
    {"install_two_floppies", "A:\\INSTALL.COM", "3\rxA:\rB:\rxx", {{'B', {}}}},
    {"install_two_floppies_quit", "A:\\INSTALL.COM", "3\rQ", {{'B', {}}}},
    // The installer and TUTORKIT from the floppy images of the DOS install
    // disk, which the scenario on the virtual DOS gets as a folder.
    {"install_hard_disk_from_1440k_image",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', {}}},
     "disk1440.img"},
    {"install_one_floppy_from_720k_image",
     "A:\\INSTALL.COM",
     "2\rA:\rxB:\rx",
     {{'B', {}}},
     "disk720.img"},
    {"tutorkit_floppy_from_360k_image",
     "A:\\TUTORKIT.COM",
     "xF\rB\rxN\r",
     {{'B', {}}},
     "disk360.img"},
    {"tutorkit_floppy", "A:\\TUTORKIT.COM", "xF\rB\rxN\r", {{'B', {}}}},
    {"tutorkit_floppy_bad_letter", "A:\\TUTORKIT.COM", "xf\rB:\rxx", {{'B', {}}}},
    {"tutorkit_hard_disk", "A:\\TUTORKIT.COM", "xH\rC:\\GRADES\rn\r", {{'C', {{"GRADES/", ""}}}}},
    {"tutorkit_hard_disk_missing_directory",
     "A:\\TUTORKIT.COM",
     "xH\rC:\\NOSUCH\\DOCS\rx",
     {{'C', {}}}},
    {"tutorkit_hard_disk_print",
     "A:\\TUTORKIT.COM",
     "xh\rC:\\GRADES\ry\rx",
     {{'C', {{"GRADES/", ""}}}}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, DosScenario, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
