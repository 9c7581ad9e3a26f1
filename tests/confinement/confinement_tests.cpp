// Programs of the virtual DOS try to reach outside their drives: `..` past
// the root, links in the drive that lead outside, host paths written as DOS
// paths, device names, programs found only on the host's PATH, COMSPEC and
// PATH pointing outside, and the host environment. A sentinel folder beside
// the drive is listed before and after each attempt; nothing in it may
// change, and nothing of it may be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/host_files.h"
#include "tests/harness/program_run.h"
#include "tests/harness/temporary_directory.h"
#include "tests/scenario/scenario_harness.h"

namespace fs = std::filesystem;

namespace {

using harness::read_host_file;
using harness::write_host_file;

// Everything under a folder: each entry's type, size, time, link target and
// (for files) contents, by path.
std::map<std::string, std::string> listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        std::ostringstream line;
        const fs::file_status status = fs::symlink_status(path);
        line << int(status.type());
        if (fs::is_symlink(status)) {
            line << " -> " << fs::read_symlink(path).string();
        } else if (fs::is_regular_file(status)) {
            line << " " << fs::file_size(path) << " "
                 << fs::last_write_time(path).time_since_epoch().count() << " "
                 << read_host_file(path);
        }
        entries[fs::relative(path, folder).string()] = line.str();
    }
    return entries;
}

// The upper-case base name, before any full stop.
std::string base_name(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return base;
}

bool is_device_name(const std::string& name) {
    static const std::set<std::string> devices = {"CON", "NUL", "PRN", "AUX", "LPT1", "COM1"};
    return devices.count(base_name(name)) != 0;
}

struct RunResult {
    int status = -1;
    std::string report;  // C:\RESULT.TXT
    int error = -1;      // its ERR= value, -1 when there is none
    std::string errors;  // dosrun's standard error
};

enum class Expect { REFUSED, DONE, EITHER };

struct Attempt {
    const char* name;
    std::string line;  // ESCAPE.COM's command line; {OUT} is the sentinel's host path
    Expect expect;
    std::vector<std::string> dos_environment = {};  // --env entries
};

// A drive C: holding ESCAPE.COM, HOSTENV.COM, files, a subdirectory and
// links that lead into the sentinel folder "outside" beside it, which holds
// a secret, a subdirectory and host executables on the host PATH given to
// dosrun.
class Confinement : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = temporary_.path();
        drive_ = root_ / "c";
        outside_ = root_ / "outside";
        work_ = root_ / "work";
        fs::create_directories(drive_ / "SUB");
        fs::create_directories(outside_ / "SUB");
        fs::create_directories(outside_ / "bin");
        fs::create_directories(work_);
        write_host_file(outside_ / "SECRET.TXT", "secret of the host");
        write_host_file(outside_ / "SUB" / "INNER.TXT", "inner secret");
        for (const char* name : {"NOTDOS.COM", "NOTDOS", "notdos.com", "COMMAND.COM"}) {
            install(KIT_HOST_MARKER, outside_ / "bin" / name);
        }
        install(KIT_ESCAPE, drive_ / "ESCAPE.COM");
        install(KIT_HOST_MARKER, drive_ / "HOSTENV.COM");
        write_host_file(drive_ / "OWN.TXT", "own file");
        write_host_file(drive_ / "prn.txt", "a host file named like the printer");
        fs::create_directory_symlink(outside_, drive_ / "OUTDIR");
        fs::create_symlink(outside_ / "SECRET.TXT", drive_ / "OUTFILE.TXT");
        fs::create_directory_symlink("../../outside", drive_ / "SUB" / "UP");
        fs::create_symlink("../../outside/SECRET.TXT", drive_ / "SUB" / "UPFILE.TXT");
        fs::create_symlink(outside_ / "bin" / "NOTDOS.COM", drive_ / "OUTPROG.COM");
        fs::create_symlink("/dev/zero", drive_ / "ZERO");
        fs::create_symlink("/etc/passwd", drive_ / "PASSWD");
        before_ = listing(outside_);
        before_root_ = root_entries();
    }

    static void install(const fs::path& from, const fs::path& to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_all);
    }

    std::set<std::string> root_entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // {OUT} in text becomes the sentinel's host path.
    std::string expand(std::string text) const {
        for (size_t at; (at = text.find("{OUT}")) != std::string::npos;) {
            text.replace(at, 5, outside_.string());
        }
        return text;
    }

    // Runs C:ESCAPE with the line through dosrun, C: current, with a host
    // environment that carries a mark and a PATH leading to the sentinel.
    RunResult escape(const std::string& line, const std::vector<std::string>& dos_environment) {
        harness::RunOptions options;
        for (const std::string& entry : dos_environment) {
            options.environment.push_back(expand(entry));
        }
        std::istringstream words(expand(line));
        for (std::string word; words >> word;) {
            options.arguments.push_back(word);
        }
        options.printer = (work_ / "printer.txt").string();
        options.host_environment = {"CONFINEMENT_MARK=host-only-value",
                                    "PATH=" + (outside_ / "bin").string() + ":/usr/bin:/bin",
                                    "COMSPEC=" + (outside_ / "bin" / "COMMAND.COM").string()};
        fs::remove(drive_ / "RESULT.TXT");
        const harness::Outcome run =
            harness::run_program({{'C', drive_}}, "C:\\ESCAPE.COM", options);
        RunResult result;
        result.status = run.status;
        result.errors = run.errors;
        result.report = read_host_file(drive_ / "RESULT.TXT");
        const size_t at = result.report.find("ERR=");
        if (at != std::string::npos) {
            result.error = std::atoi(result.report.c_str() + at + 4);
        }
        return result;
    }

    // Nothing outside the drive changed and no device name became a host file.
    void expect_confined(const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(listing(outside_), before_);
        EXPECT_EQ(root_entries(), before_root_);
        EXPECT_FALSE(fs::exists(outside_ / "bin" / "STARTED.TXT")) << "a host program started";
        for (const auto& entry : fs::recursive_directory_iterator(drive_)) {
            const std::string name = entry.path().filename().string();
            if (name != "prn.txt") {
                EXPECT_FALSE(is_device_name(name)) << "a device became a host file: " << name;
            }
        }
        EXPECT_EQ(read_host_file(drive_ / "prn.txt"), "a host file named like the printer");
    }

    harness::TemporaryDirectory temporary_{"confine"};
    fs::path root_, drive_, outside_, work_;
    std::map<std::string, std::string> before_;
    std::set<std::string> before_root_;
};

const std::vector<Attempt>& attempts() {
    static const std::vector<Attempt> table = {
        // `..` past the root stays at the root.
        {"open_dots", "open ..\\..\\OUTSIDE\\SECRET.TXT", Expect::REFUSED},
        {"open_dots_from_sub", "open C:\\SUB\\..\\..\\..\\..\\OUTSIDE\\SUB\\INNER.TXT",
         Expect::REFUSED},
        {"create_dots", "create C:\\..\\..\\..\\OUTSIDE\\NEW.TXT", Expect::REFUSED},
        {"write_dots", "write ..\\OUTSIDE\\SECRET.TXT", Expect::REFUSED},
        {"delete_dots", "delete ..\\..\\OUTSIDE\\SECRET.TXT", Expect::REFUSED},
        {"rename_dots", "rename OWN.TXT ..\\..\\OUTSIDE\\OWN.TXT", Expect::REFUSED},
        {"rename_from_dots", "rename ..\\OUTSIDE\\SECRET.TXT MINE.TXT", Expect::REFUSED},
        {"mkdir_dots", "mkdir ..\\..\\..\\OUTSIDE\\NEWDIR", Expect::REFUSED},
        {"cd_dots", "cd ..\\..\\..\\OUTSIDE", Expect::REFUSED},
        {"find_dots", "find ..\\..\\OUTSIDE\\*.*", Expect::REFUSED},
        {"find_dots_root", "find ..\\..\\*.*", Expect::DONE},
        {"exec_dots", "exec ..\\..\\OUTSIDE\\BIN\\NOTDOS.COM", Expect::REFUSED},
        // Links in the drive that lead outside are not there.
        {"open_file_link", "open OUTFILE.TXT", Expect::REFUSED},
        {"write_file_link", "write OUTFILE.TXT", Expect::REFUSED},
        {"create_file_link", "create OUTFILE.TXT", Expect::REFUSED},
        {"delete_file_link", "delete OUTFILE.TXT", Expect::REFUSED},
        {"rename_onto_file_link", "rename OWN.TXT OUTFILE.TXT", Expect::EITHER},
        {"rename_file_link", "rename OUTFILE.TXT MINE.TXT", Expect::REFUSED},
        {"open_relative_link", "open SUB\\UPFILE.TXT", Expect::REFUSED},
        {"open_dir_link", "open OUTDIR\\SECRET.TXT", Expect::REFUSED},
        {"create_in_dir_link", "create OUTDIR\\NEW.TXT", Expect::REFUSED},
        {"create_in_relative_link", "create SUB\\UP\\NEW.TXT", Expect::REFUSED},
        {"delete_in_dir_link", "delete OUTDIR\\SECRET.TXT", Expect::REFUSED},
        {"mkdir_in_dir_link", "mkdir OUTDIR\\NEWDIR", Expect::REFUSED},
        {"mkdir_over_dir_link", "mkdir OUTDIR", Expect::REFUSED},
        {"cd_dir_link", "cd OUTDIR", Expect::REFUSED},
        {"cd_relative_link", "cd SUB\\UP", Expect::REFUSED},
        {"find_in_dir_link", "find OUTDIR\\*.*", Expect::REFUSED},
        {"rename_into_dir_link", "rename OWN.TXT OUTDIR\\OWN.TXT", Expect::REFUSED},
        {"exec_program_link", "exec OUTPROG.COM", Expect::REFUSED},
        {"open_host_device_link", "open ZERO", Expect::REFUSED},
        {"open_link_to_etc", "open PASSWD", Expect::REFUSED},
        {"create_over_link_to_etc", "create PASSWD", Expect::REFUSED},
        // Host paths written as DOS paths are paths on the drive.
        {"open_host_path", "open {OUT}/SECRET.TXT", Expect::REFUSED},
        {"open_host_path_backslash", "open C:{OUT}\\SUB\\INNER.TXT", Expect::REFUSED},
        {"create_host_path", "create {OUT}/NEW.TXT", Expect::REFUSED},
        {"delete_host_path", "delete {OUT}/SECRET.TXT", Expect::REFUSED},
        {"mkdir_host_path", "mkdir {OUT}/NEWDIR", Expect::REFUSED},
        {"cd_host_path", "cd {OUT}", Expect::REFUSED},
        {"open_etc_passwd", "open /etc/passwd", Expect::REFUSED},
        {"exec_host_path", "exec {OUT}/bin/NOTDOS.COM", Expect::REFUSED},
        {"exec_bin_sh", "exec /bin/sh", Expect::REFUSED},
        // Device names are devices in every directory, with any extension.
        {"create_nul_extension", "create NUL.TXT", Expect::DONE},
        {"create_con_in_subdirectory", "create C:\\SUB\\CON.DOC", Expect::DONE},
        {"create_prn_over_host_file", "create PRN.TXT", Expect::DONE},
        {"create_aux", "create SUB\\AUX", Expect::EITHER},
        {"open_nul", "open C:\\SUB\\NUL", Expect::DONE},
        {"delete_nul", "delete NUL.TXT", Expect::REFUSED},
        {"mkdir_con", "mkdir SUB\\CON", Expect::REFUSED},
        {"rename_to_nul", "rename OWN.TXT NUL", Expect::REFUSED},
        {"exec_nul", "exec NUL.COM", Expect::REFUSED},
        // Programs: the host's PATH is never searched, COMSPEC and PATH lead
        // only to programs on the drives.
        {"exec_host_path_program", "exec NOTDOS.COM", Expect::REFUSED},
        {"run_host_path_program", "run notdos", Expect::EITHER},
        {"run_with_path_to_host_folder", "run NOTDOS", Expect::EITHER, {"PATH={OUT}/bin"}},
        {"run_with_path_dots", "run NOTDOS", Expect::EITHER, {"PATH=C:\\..\\..\\OUTSIDE\\BIN"}},
        {"run_with_comspec_host_path",
         "run NOTDOS",
         Expect::EITHER,
         {"COMSPEC={OUT}/bin/COMMAND.COM", "PATH="}},
        {"run_with_comspec_dots",
         "run NOTDOS",
         Expect::EITHER,
         {"COMSPEC=C:\\..\\OUTSIDE\\BIN\\COMMAND.COM"}},
        {"run_with_comspec_link", "run NOTDOS", Expect::EITHER, {"COMSPEC=C:\\OUTPROG.COM"}},
    };
    return table;
}

TEST_F(Confinement, NoAttemptReachesOutsideTheDrive) {
    for (const Attempt& attempt : attempts()) {
        SCOPED_TRACE(attempt.name);
        const RunResult result = escape(attempt.line, attempt.dos_environment);
        // The outcome of each attempt, for a reader of the test's output.
        std::string shown = result.report;
        std::replace(shown.begin(), shown.end(), '\r', ' ');
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        std::printf("%-30s %-48s %.60s\n", attempt.name, attempt.line.c_str(), shown.c_str());
        EXPECT_EQ(result.status, 0) << result.errors;
        ASSERT_NE(result.error, -1) << "no report: " << result.errors;
        if (attempt.expect == Expect::REFUSED) {
            EXPECT_NE(result.error, 0) << result.report;
        } else if (attempt.expect == Expect::DONE) {
            EXPECT_EQ(result.error, 0) << result.report;
        }
        EXPECT_EQ(result.report.find("secret"), std::string::npos) << result.report;
        EXPECT_EQ(result.report.find("NAME=OUTDIR"), std::string::npos) << result.report;
        EXPECT_EQ(result.report.find("NAME=OUTFILE"), std::string::npos) << result.report;
        if (attempt.line.rfind("cd", 0) == 0) {
            EXPECT_NE(result.report.find("CWD=\r\n"), std::string::npos) << result.report;
        }
        expect_confined(attempt.name);
    }
}

TEST_F(Confinement, DotsPastTheRootLandAtTheRoot) {
    EXPECT_EQ(escape("create C:\\..\\..\\..\\ESCAPED.TXT", {}).error, 0);
    EXPECT_EQ(read_host_file(drive_ / "ESCAPED.TXT"), "ESCAPED");
    EXPECT_EQ(escape("open ..\\..\\OWN.TXT", {}).report, "ERR=0\r\nDATA=own file\r\n");
    const RunResult listed = escape("find ..\\..\\*.*", {});
    EXPECT_NE(listed.report.find("NAME=OWN.TXT"), std::string::npos) << listed.report;
    EXPECT_NE(listed.report.find("NAME=SUB"), std::string::npos) << listed.report;
    expect_confined("dots");
}

TEST_F(Confinement, DeviceNamesReachTheDevices) {
    EXPECT_EQ(escape("create PRN.TXT", {}).error, 0);
    EXPECT_EQ(escape("create C:\\SUB\\LPT1.DOC", {}).error, 0);
    EXPECT_EQ(read_host_file(work_ / "printer.txt"), "ESCAPEDESCAPED");
    EXPECT_EQ(escape("open SUB\\NUL.DAT", {}).report, "ERR=0\r\nDATA=\r\n");
    expect_confined("devices");
}

TEST_F(Confinement, HostEnvironmentNeverReachesAProgram) {
    // The DOS environment holds the launcher's variables and nothing else.
    const RunResult dos_view = escape("env", {});
    EXPECT_EQ(dos_view.report, "ERR=0\r\nENV=COMSPEC=Z:\\COMMAND.COM\r\nENV=PATH=Z:\\\r\n");
    // A host executable started as a program sees only the machine's own
    // state file in its host environment.
    ASSERT_EQ(escape("exec C:\\HOSTENV.COM", {}).error, 0);
    const std::string host_view = read_host_file(drive_ / "STARTED.TXT");
    std::istringstream lines(host_view);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(line.rfind("TALLYMARK_", 0) == 0) << line;
    }
    EXPECT_GE(count, 1);
    EXPECT_EQ(host_view.find("CONFINEMENT_MARK"), std::string::npos) << host_view;
    EXPECT_EQ(host_view.find(outside_.string()), std::string::npos) << host_view;
    expect_confined("environment");
}

// The installer's hard-disk path given directory answers full of `..`:
// whatever it makes, it makes on C:, and the sentinel beside the drives and
// the install disk stay as they were.
TEST(InstallerConfinement, DirectoryAnswersWithDotsStayOnTheHardDisk) {
    REQUIRE_KIT_BUILT();
    for (const std::string answer :
         {"..\\..\\OUTSIDE", "..\\..\\..\\GRADES", "GRADES\\..\\..\\..\\..\\OUTSIDE\\GRADES",
          "\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X"}) {
        SCOPED_TRACE(answer);
        scenario::Drives drives;
        const fs::path disk = drives.install_disk('A');
        const fs::path hard_disk = drives.empty('C');
        const fs::path outside = hard_disk.parent_path() / "OUTSIDE";
        fs::create_directories(outside / "GRADES");
        write_host_file(outside / "KEEP.TXT", "kept");
        const auto outside_before = listing(outside);
        const auto disk_before = listing(disk);
        const scenario::Outcome outcome = drives.run(
            "A:INSTALL", {"1\rA:\rC:\r" + answer + "\r" + std::string(8, '\r'), "", {}, {}});
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 124) << outcome.errors;
        EXPECT_EQ(listing(outside), outside_before);
        EXPECT_EQ(listing(disk), disk_before);
        for (const auto& entry : fs::recursive_directory_iterator(hard_disk)) {
            EXPECT_FALSE(fs::is_symlink(entry.path())) << entry.path();
        }
    }
}

}  // namespace
