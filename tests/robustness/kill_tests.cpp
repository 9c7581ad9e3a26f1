// Installations killed half-way, over an earlier installation: INSTALL
// killed while GRADE2 writes its large member, and while config.sys is being
// copied. Nothing may be written after the kill, nothing may keep running,
// no file may be left half-written under its own name, the earlier
// installation's files wait aside where no one takes them for application
// files, and the next run puts them back before anything else: when that
// run fails too, its error screen leaves the earlier files byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/harness/host_process.h"
#include "tests/robustness/robustness_harness.h"

namespace robustness {
namespace {

const std::string HARD_DISK_KEYS = "1\rA:\rC:\rGRADES\r";
const std::string ERROR_TITLE = "                 * * * * * * * * * ERROR * * * * * * * * *";

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > limit) {
            return false;
        }
        ::usleep(200);
    }
    return true;
}

// The largest file in a directory, 0 when there is none.
unsigned long long largest_file_in(const fs::path& directory) {
    unsigned long long largest = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        std::error_code size_error;
        const auto size = entry.file_size(size_error);
        if (!size_error && size > largest) {
            largest = size;
        }
    }
    return largest;
}

// The names the earlier installation holds in C:\GRADES: files of the
// application (which the removal of an earlier installation deletes),
// MT40.EXE that only it has, and the user's own, which no step touches.
const std::vector<std::string> EARLIER_FILES = {"MT.EXE",     "MT1.OVL",    "MT2.OVL",
                                                "MT40.EXE",   "STATUS.DBF", "NAMES.DBF",
                                                "MTFONT.BIN", "CONFIG.SYS"};
const std::string USERS_FILE = "NOTES.TXT";

class KilledInstallation : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_KIT_BUILT();
        const fs::path disk = big_member_disk();
        ASSERT_TRUE(fs::exists(disk / "GRADE2.COM")) << "the large-member disk could not be made";
        disk_ = disk;
        drives_['A'] = rig.drives.empty('A');
        for (const auto& entry : fs::directory_iterator(disk)) {
            fs::create_hard_link(entry.path(), drives_['A'] / entry.path().filename());
        }
        drives_['C'] = rig.drives.empty('C');
        for (const std::string& name : EARLIER_FILES) {
            rig.drives.write('C', "GRADES\\" + name, "the earlier installation's " + name);
        }
        rig.drives.write('C', "GRADES\\" + USERS_FILE, "the user's own notes");
        rig.drives.write('C', "GRADES\\DATA\\GRADES.DAT", "the user's grades");
        for (const auto& entry : fs::recursive_directory_iterator(drives_['C'])) {
            fs::last_write_time(entry.path(),
                                fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
        }
        earlier_ = list_drives({{'C', drives_['C']}});
    }

    // Every file of the earlier installation is there as it was, CONFIG.SYS
    // included (a directory's own stamp may move when its entries change).
    void expect_earlier_installation_whole(const std::string& when) {
        SCOPED_TRACE(when);
        const Listing now = list_drives({{'C', drives_['C']}});
        for (const auto& [path, entry] : earlier_) {
            if (entry.directory) {
                continue;
            }
            const auto found = now.find(path);
            ASSERT_TRUE(found != now.end()) << path << " is gone";
            EXPECT_TRUE(found->second == entry) << path << " is not as it was";
        }
        expect_no_own_files();
    }

    void expect_no_own_files() {
        for (const char* own : {"GRADES\\EARLIER.$$$", "GRADES\\UNPACK.$$$", "GRADES\\COPY.$$$"}) {
            EXPECT_FALSE(rig.drives.exists('C', own)) << own << " is left";
        }
    }

    void damage_grade2() { flip_bit_in_member(drives_['A'] / "GRADE2.COM", "MT2.OVL"); }
    void repair_grade2() {
        fs::remove(drives_['A'] / "GRADE2.COM");
        fs::create_hard_link(disk_ / "GRADE2.COM", drives_['A'] / "GRADE2.COM");
    }

    Rig rig;
    fs::path disk_;
    std::map<char, fs::path> drives_;
    Listing earlier_;
};

// INSTALL is killed while GRADE2 writes its large MT2.OVL.
TEST_F(KilledInstallation, DuringGrade2NothingIsWrittenAfterAndTheNextRunPutsTheEarlierBack) {
    const fs::path grades = drives_['C'] / "GRADES";
    scenario::ProgramRun run = rig.drives.start("A:INSTALL", {HARD_DISK_KEYS, "A:\\", {}, {}});
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(wait_until(
        [&] {
            return rig.drives.read('C', "GRADES\\MT1.OVL").rfind("the earlier", 0) != 0 &&
                   rig.drives.exists('C', "GRADES\\MT1.OVL") &&
                   largest_file_in(grades / "UNPACK.$$$") > (1u << 20);
        },
        std::chrono::seconds(30)))
        << "GRADE2 never got to MT2.OVL";
    const pid_t install = harness::first_child_of(run.pid());
    ASSERT_GT(install, 0);
    const pid_t grade2 = harness::first_child_of(install);
    ASSERT_GT(grade2, 0);
    ::kill(install, SIGKILL);
    EXPECT_EQ(run.wait().status, 131);
    EXPECT_TRUE(harness::has_ended(grade2, 200)) << "GRADE2 went on running";

    const Listing after_kill = list_drives({{'C', drives_['C']}});
    ::usleep(300000);
    EXPECT_EQ(changes_outside(after_kill, list_drives({{'C', drives_['C']}}), MayChange{}), "")
        << "written after the kill";
    // The earlier files wait aside, none under its own name as the earlier
    // one, and no half-written file has a name of the application.
    EXPECT_TRUE(rig.drives.exists('C', "GRADES\\EARLIER.$$$\\MT2.OVL"));
    for (const std::string& name : EARLIER_FILES) {
        if (name != "CONFIG.SYS") {
            EXPECT_EQ(rig.drives.read('C', "GRADES\\" + name).find("the earlier"),
                      std::string::npos)
                << name;
        }
    }
    EXPECT_FALSE(rig.drives.exists('C', "GRADES\\MT2.OVL"));

    // The next run puts the earlier installation back first; it fails too,
    // and its error screen leaves that installation as it was, with the
    // unpacking program's reason in sight.
    damage_grade2();
    const Outcome failed = rig.run("A:INSTALL", HARD_DISK_KEYS);
    EXPECT_EQ(failed.status, 0) << failed.errors;
    EXPECT_EQ(failed.last().row(1), ERROR_TITLE) << failed.last().text();
    EXPECT_TRUE(failed.last().contains("MT2.OVL: damaged archive (")) << failed.last().text();
    expect_earlier_installation_whole("after the failed run");
    // The new files of the failed run that the earlier one did not have stay.
    EXPECT_TRUE(rig.drives.exists('C', "GRADES\\MENU.DBF"));

    // A run that succeeds leaves exactly what deleting the earlier files
    // left: the new installation, CONFIG.SYS and the user's files; MT40.EXE,
    // which only the earlier installation had, is gone with it.
    repair_grade2();
    const Outcome done = rig.run("A:INSTALL", HARD_DISK_KEYS);
    EXPECT_EQ(done.status, 0) << done.errors;
    EXPECT_EQ(done.last().row(1), "Done . . .") << done.last().text();
    std::set<std::string> expected = {"CONFIG.SYS", USERS_FILE, "DATA"};
    for (const fs::path& set : {disk_.parent_path() / "startup", disk_.parent_path() / "control"}) {
        for (const auto& entry : fs::directory_iterator(set)) {
            const std::string name = entry.path().filename().string();
            expected.insert(name);
            EXPECT_EQ(fs::file_size(grades / name), entry.file_size()) << name;
        }
    }
    const std::vector<std::string> names = rig.drives.entries('C', "GRADES");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(rig.drives.read('C', "GRADES\\" + USERS_FILE), "the user's own notes");
    EXPECT_EQ(rig.drives.read('C', "GRADES\\DATA\\GRADES.DAT"), "the user's grades");
}

// INSTALL is killed while it copies a large config.sys over the earlier one:
// the earlier CONFIG.SYS waits aside as it was, and the next run copies the
// new one whole.
TEST_F(KilledInstallation, DuringTheConfigSysCopyTheEarlierOneStays) {
    const fs::path config = drives_['A'] / "CONFIG.SYS";
    fs::remove(config);  // a hard link into the built disk
    std::ofstream(config).close();
    fs::resize_file(config, 256ull << 20);
    scenario::ProgramRun run = rig.drives.start("A:INSTALL", {HARD_DISK_KEYS, "A:\\", {}, {}});
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(wait_until(
        [&] {
            // Under way, whatever name it is written under.
            return largest_file_in(drives_['C'] / "GRADES" / "COPY.$$$") > (1u << 20) ||
                   largest_file_in(drives_['C'] / "GRADES") > (1u << 20);
        },
        std::chrono::seconds(30)))
        << "the copy was never seen under way";
    const pid_t install = harness::first_child_of(run.pid());
    ASSERT_GT(install, 0);
    ::kill(install, SIGKILL);
    EXPECT_EQ(run.wait().status, 131);
    // The earlier one waits aside, whole, and no part of the new one has
    // its name.
    EXPECT_FALSE(rig.drives.exists('C', "GRADES\\CONFIG.SYS"))
        << "part of the new one under its name";
    EXPECT_EQ(rig.drives.read('C', "GRADES\\EARLIER.$$$\\CONFIG.SYS"),
              "the earlier installation's CONFIG.SYS");

    const Outcome again = rig.run("A:INSTALL", HARD_DISK_KEYS);
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(again.last().row(1), "Done . . .") << again.last().text();
    EXPECT_EQ(fs::file_size(drives_['C'] / "GRADES" / "CONFIG.SYS"), 256ull << 20);
    expect_no_own_files();
}

}  // namespace
}  // namespace robustness
