#include "tests/dos/dos_machines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/host/cp437.h"
#include "tests/dos/fat_image.h"

namespace dos_test {

namespace {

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

// mtools for 8.3 names only, and without a configuration file of its own.
const char* const MTOOLS = "MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1 ";

int run_shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// SCRDUMP's lines before its "screen" section: its "input" line apart, since
// the virtual DOS reads redirected input ahead and cannot tell.
void read_state(MachineRun& run, const std::vector<std::string>& lines) {
    run.state.clear();
    run.input_left.clear();
    for (const std::string& line : lines) {
        if (line == "screen") {
            break;
        }
        if (line.starts_with("input ")) {
            run.input_left = line;
        } else {
            run.state.push_back(line);
        }
    }
}

}  // namespace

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

void write_fixture_files(const fs::path& folder, const std::vector<FixtureFile>& files) {
    fs::create_directories(folder);
    for (const FixtureFile& file : files) {
        const fs::path path = folder / file.path;
        if (file.path.back() == '/') {
            fs::create_directories(path);
        } else {
            fs::create_directories(path.parent_path());
            write_host_file(path, file.text);
        }
        set_time(path, fixture_time());
    }
}

void make_floppy_image(const fs::path& image, Medium kilobytes, const fs::path& folder,
                       const std::string& label) {
    ASSERT_NE(kilobytes, FOLDER);
    fs::remove(image);
    const std::string format = std::string(MTOOLS) + "mformat -C -i " + shell_word(image.string()) +
                               " -f " + std::to_string(kilobytes) +
                               (label.empty() ? "" : " -v " + shell_word(label)) + " ::";
    ASSERT_EQ(run_shell(format), 0) << format;
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names += " " + shell_word(entry.path().string());
    }
    if (!names.empty()) {
        const std::string copy = std::string(MTOOLS) + "mcopy -s -m -Q -i " +
                                 shell_word(image.string()) + names + " ::/";
        ASSERT_EQ(run_shell(copy), 0) << copy;
    }
}

void extract_floppy_image(const fs::path& image, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string listing = std::string(MTOOLS) + "mdir -b -i " + shell_word(image.string()) +
                                " :: > " + shell_word(folder.string() + ".mdir") + " 2>&1";
    run_shell(listing);
    if (lines_of(read_host_file(folder.string() + ".mdir")).empty()) {
        return;  // an empty disk, which mcopy would call an error
    }
    const std::string copy = std::string(MTOOLS) + "mcopy -s -m -n -i " +
                             shell_word(image.string()) + " '::/*' " +
                             shell_word(folder.string() + "/");
    ASSERT_EQ(run_shell(copy), 0) << copy;
}

std::string drive_option(char letter, const fs::path& where, Medium medium) {
    return (medium == FOLDER ? " --drive " : " --floppy ") +
           shell_word(std::string(1, letter) + "=" + where.string());
}

bool run_on_dos_machine(MachineRun& run, const Layout& layout, const std::string& drive_options,
                        const std::string& program, const std::string& runner_options) {
    std::string command =
        shell_word(layout.machine == Machine::DOSBOX ? DOSBOX_RUN : DOSBOX_X_RUN) + " --work " +
        shell_word(run.root.string()) + " --tools " + shell_word(DOS_PROGRAMS_DIR) + drive_options +
        " --start A: --keys " + shell_word((run.root / "keys.txt").string()) + runner_options;
    if (layout.configuration == Configuration::DEFAULT) {
        command += " --default-config";
    }
    if (layout.machine == Machine::DOSBOX_X) {
        command += " --printer " + shell_word((run.root / "printer.txt").string());
    }
    command += " -- " + program + " > " + shell_word((run.root / "run.log").string()) + " 2>&1";
    run.started = std::time(nullptr);
    const int status = run_shell(command);
    if (status == 77) {
        return false;
    }
    EXPECT_EQ(status, 0) << read_host_file(run.root / "run.log");
    const std::vector<std::string> lines = lines_of(read_host_file(run.root / "T" / "SCREEN.TXT"));
    read_state(run, lines);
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

void run_on_host(MachineRun& run, const DriveMap& drives, const std::string& program) {
    fs::create_directories(run.root / "T");
    fs::copy_file(fs::path(DOS_HOST_TOOLS_DIR) / "SCRDUMP.COM", run.root / "T" / "SCRDUMP.COM",
                  fs::copy_options::overwrite_existing);
    DriveMap with_tools = drives;
    with_tools['T'] = run.root / "T";
    harness::RunOptions options;
    options.keys = read_host_file(run.root / "keys.txt");
    options.cwd = "A:\\";
    options.arguments = {"T:\\SCREEN.TXT", program};
    options.printer = (run.root / "printer.txt").string();
    run.started = std::time(nullptr);
    const harness::Outcome outcome = harness::run_program(with_tools, "T:\\SCRDUMP.COM", options);
    write_host_file(run.root / "dosrun.log", outcome.errors);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    read_state(run, lines_of(read_host_file(run.root / "T" / "SCREEN.TXT")));

    // The launcher's last snapshot is the screen at the end.
    const harness::Screen& end = outcome.last();
    ASSERT_EQ(end.rows.size(), 25u) << end.text();
    ASSERT_NE(end.bells, -1) << end.text();
    run.screen = end.rows;  // without its cursor and bells lines; SCRDUMP gave the cursor
}

std::map<std::string, Listed> list_drive(const fs::path& folder) {
    std::map<std::string, Listed> listing;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            listing[name] = Listed{true, 0, "", 0};
        } else {
            const time_t when = modification_time(entry.path());
            listing[name] = Listed{false, entry.file_size(), dos_stamp(when), when};
        }
    }
    return listing;
}

// A file's bytes on both machines; a difference is shown by its first
// offset, not by the files' whole contents.
void expect_same_bytes(const fs::path& on_host, const fs::path& on_dos, const std::string& name) {
    const std::string host_bytes = read_host_file(on_host);
    const std::string dos_bytes = read_host_file(on_dos);
    if (host_bytes == dos_bytes) {
        return;
    }
    const auto [at, _] =
        std::mismatch(host_bytes.begin(), host_bytes.end(), dos_bytes.begin(), dos_bytes.end());
    ADD_FAILURE() << name << ": the bytes differ from offset " << (at - host_bytes.begin()) << " ("
                  << host_bytes.size() << " bytes on the host, " << dos_bytes.size()
                  << " on the DOS machine)";
}

// fsck.fat on every image the DOS machine had, its drives' and those its
// runner made of folders: DOSBox-X must leave them clean; DOSBox 0.74 may
// leave only its known faults (tests/dos/fat_image.h), each named in the
// test's output.
void check_images(const MachineRun& dos, const Layout& layout) {
    std::vector<fs::path> images;
    for (const auto& entry : fs::directory_iterator(dos.root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".img") {
            images.push_back(entry.path());
        }
    }
    std::sort(images.begin(), images.end());
    for (const fs::path& image : images) {
        const ImageCheck check = check_image(image);
        const std::string name = image.filename().string();
        for (const std::string& fault : check.other_faults) {
            ADD_FAILURE() << name << ": " << fault << "\n" << check.report;
        }
        const std::pair<const std::vector<std::string>&, const char*> known[] = {
            {check.long_chains, "a file of whole clusters gets a chain one cluster too long"},
            {check.lost_clusters, "a directory made in one that does not exist leaves its "
                                  "cluster allocated"}};
        for (const auto& [found, fault] : known) {
            for (const std::string& where : found) {
                if (layout.machine == Machine::DOSBOX) {
                    std::cout << "DOSBox 0.74's known fault (" << fault << ") on " << name << ": "
                              << where << "\n";
                } else {
                    ADD_FAILURE() << name << ": " << fault << ": " << where << "\n" << check.report;
                }
            }
        }
    }
}

}  // namespace dos_test
