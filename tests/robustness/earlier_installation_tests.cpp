// The earlier installation in the destination, against what goes wrong
// around it: names of somebody else's where the kit's work directories go,
// files whose names differ only in case, a disk too full for the work
// directory, and two installations into one destination at once. After
// every run the destination holds the whole earlier installation or the
// whole new one, and nothing of the user's is moved, replaced or deleted.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "tests/robustness/robustness_harness.h"

namespace robustness {
namespace {

const std::string HARD_DISK_KEYS = "1\rA:\rC:\rGRADES\r";
const std::string ERROR_TITLE = "                 * * * * * * * * * ERROR * * * * * * * * *";

// What the earlier installation holds in C:\GRADES, and what is the user's.
const std::vector<std::string> EARLIER_FILES = {"MT.EXE",     "MT1.OVL",    "MT2.OVL",
                                                "MT40.EXE",   "STATUS.DBF", "NAMES.DBF",
                                                "MTFONT.BIN", "CONFIG.SYS"};
const std::map<std::string, std::string> USERS_FILES = {
    {"GRADES\\NOTES.TXT", "the user's own notes"},
    {"GRADES\\USER.TXT", "the user's own USER.TXT"},
    {"GRADES\\DATA\\G.DAT", "the user's grades"},
    {"GRADES\\DATA\\STATUS.DBF", "the user's status"},
    {"AUTOEXEC.BAT", "the drive's own AUTOEXEC.BAT"},
    {"CONFIG.SYS", "the drive's own CONFIG.SYS"},
};

std::string earlier_content(const std::string& name) {
    return "the earlier installation's " + name;
}

class EarlierInstallation : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_KIT_BUILT();
        rig.install_disk('A');
        rig.empty('C');
    }

    void write_earlier_installation() {
        for (const std::string& name : EARLIER_FILES) {
            rig.drives.write('C', "GRADES\\" + name, earlier_content(name));
        }
        for (const auto& [path, content] : USERS_FILES) {
            rig.drives.write('C', path, content);
        }
    }

    void damage_grade2() { flip_bit_in_member(rig.drives.path('A') / "GRADE2.COM", "MT2.OVL"); }

    // The earlier installation, every file as it was.
    void expect_earlier_installation(const std::string& when) {
        SCOPED_TRACE(when);
        for (const std::string& name : EARLIER_FILES) {
            EXPECT_EQ(rig.drives.read('C', "GRADES\\" + name), earlier_content(name)) << name;
        }
    }

    // The new installation, whole: every file the sample disk delivers, as
    // it delivers it.
    void expect_new_installation(const std::string& when) {
        SCOPED_TRACE(when);
        for (const std::string& name : scenario::installed_names()) {
            const std::string content = rig.drives.read('C', "GRADES\\" + name);
            EXPECT_FALSE(content.empty()) << name << " is missing";
            EXPECT_EQ(content.find("the earlier installation"), std::string::npos) << name;
        }
    }

    void expect_users_files(const std::string& when) {
        SCOPED_TRACE(when);
        for (const auto& [path, content] : USERS_FILES) {
            EXPECT_EQ(rig.drives.read('C', path), content) << path;
        }
    }

    void expect_no_work_directory() {
        for (const char* own : {"GRADES\\EARLIER.$$$", "GRADES\\UNPACK.$$$", "GRADES\\COPY.$$$"}) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(rig.drives.host('C', own))))
                << own << " is left";
        }
    }

    Rig rig;
};

// ---- Names of somebody else's where a work directory goes ------------------

// DIRECTORY holds a mark of somebody's; HALF_MARKED an empty MARK.$$$, as a
// make of the kit's cut short before its signature would leave.
enum class Planted { FILE, LINK_INSIDE, LINK_TO_PARENT, LINK_OUTSIDE, DIRECTORY, HALF_MARKED };

struct PlantedRow {
    const char* name;
    const char* work_directory;
    Planted planted;
};

void PrintTo(const PlantedRow& row, std::ostream* out) {
    *out << row.name;
}

class PlantedWorkDirectory : public EarlierInstallation,
                             public ::testing::WithParamInterface<PlantedRow> {
  protected:
    void plant(const fs::path& at) {
        switch (GetParam().planted) {
        case Planted::FILE:
            std::ofstream(at) << "somebody's file";
            break;
        case Planted::LINK_INSIDE:
            fs::create_directory_symlink("DATA", at);
            break;
        case Planted::LINK_TO_PARENT:
            fs::create_directory_symlink("..", at);
            break;
        case Planted::LINK_OUTSIDE:
            std::ofstream(outside_.path() / "MT.EXE") << "outside the drive";
            std::ofstream(outside_.path() / "KEEP.TXT") << "outside the drive";
            fs::create_directory_symlink(outside_.path(), at);
            break;
        case Planted::DIRECTORY:
            fs::create_directories(at);
            std::ofstream(at / "USER.TXT") << "a planted USER.TXT";
            std::ofstream(at / "MT.EXE") << "a planted MT.EXE";
            std::ofstream(at / "MARK.$$$") << "a planted mark";
            break;
        case Planted::HALF_MARKED:
            fs::create_directories(at);
            std::ofstream(at / "USER.TXT") << "a planted USER.TXT";
            std::ofstream(at / "MARK.$$$").close();
            break;
        }
    }

    void expect_planted_left_alone(const fs::path& at) {
        switch (GetParam().planted) {
        case Planted::FILE:
            EXPECT_EQ(harness::read_host_file(at), "somebody's file");
            break;
        case Planted::LINK_INSIDE:
        case Planted::LINK_TO_PARENT:
            EXPECT_TRUE(fs::is_symlink(at));
            break;
        case Planted::LINK_OUTSIDE:
            EXPECT_TRUE(fs::is_symlink(at));
            EXPECT_EQ(harness::read_host_file(outside_.path() / "MT.EXE"), "outside the drive");
            EXPECT_EQ(harness::read_host_file(outside_.path() / "KEEP.TXT"), "outside the drive");
            break;
        case Planted::DIRECTORY:
            EXPECT_EQ(harness::read_host_file(at / "USER.TXT"), "a planted USER.TXT");
            EXPECT_EQ(harness::read_host_file(at / "MT.EXE"), "a planted MT.EXE");
            EXPECT_EQ(harness::read_host_file(at / "MARK.$$$"), "a planted mark");
            break;
        case Planted::HALF_MARKED:
            EXPECT_EQ(harness::read_host_file(at / "USER.TXT"), "a planted USER.TXT");
            EXPECT_TRUE(fs::exists(at / "MARK.$$$"));
            EXPECT_EQ(fs::file_size(at / "MARK.$$$"), 0u);
            break;
        }
    }

    harness::TemporaryDirectory outside_{"kit-outside"};
};

// Over an earlier installation, with a good install disk: a planted
// EARLIER.$$$ stops the installation before anything changes, with the
// reason shown; planted UNPACK.$$$ and COPY.$$$ are left alone whatever the
// outcome. Either way the destination holds one whole installation.
TEST_P(PlantedWorkDirectory, IsLeftAloneAndNothingOfTheUsersIsTouched) {
    write_earlier_installation();
    const fs::path at = rig.drives.host('C', std::string("GRADES\\") + GetParam().work_directory);
    plant(at);
    const Outcome run = rig.run("A:INSTALL", HARD_DISK_KEYS);
    EXPECT_EQ(run.status, 0) << run.errors;
    expect_users_files("after the run");
    expect_planted_left_alone(at);
    if (run.last().row(1) == ERROR_TITLE) {
        expect_earlier_installation("after the error screen");
        // A link out of the drive DOS does not see at all.
        if (GetParam().planted != Planted::LINK_OUTSIDE) {
            EXPECT_TRUE(run.last().contains(std::string(GetParam().work_directory) +
                                            ": in the way (not made by"))
                << run.last().text();
        }
    } else {
        EXPECT_EQ(run.last().row(1), "Done . . .") << run.last().text();
        expect_new_installation("after the done screen");
    }
    if (std::string(GetParam().work_directory) == "EARLIER.$$$") {
        EXPECT_EQ(run.last().row(1), ERROR_TITLE) << run.last().text();
        EXPECT_TRUE(run.last().contains("EARLIER.$$$: ")) << run.last().text();
        EXPECT_TRUE(run.last().contains("; nothing was changed")) << run.last().text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlantedWorkDirectory,
    ::testing::Values(PlantedRow{"EarlierFile", "EARLIER.$$$", Planted::FILE},
                      PlantedRow{"EarlierLinkInside", "EARLIER.$$$", Planted::LINK_INSIDE},
                      PlantedRow{"EarlierLinkToParent", "EARLIER.$$$", Planted::LINK_TO_PARENT},
                      PlantedRow{"EarlierLinkOutside", "EARLIER.$$$", Planted::LINK_OUTSIDE},
                      PlantedRow{"EarlierDirectory", "EARLIER.$$$", Planted::DIRECTORY},
                      PlantedRow{"EarlierHalfMarked", "EARLIER.$$$", Planted::HALF_MARKED},
                      PlantedRow{"UnpackFile", "UNPACK.$$$", Planted::FILE},
                      PlantedRow{"UnpackLinkInside", "UNPACK.$$$", Planted::LINK_INSIDE},
                      PlantedRow{"UnpackLinkToParent", "UNPACK.$$$", Planted::LINK_TO_PARENT},
                      PlantedRow{"UnpackLinkOutside", "UNPACK.$$$", Planted::LINK_OUTSIDE},
                      PlantedRow{"UnpackDirectory", "UNPACK.$$$", Planted::DIRECTORY},
                      PlantedRow{"UnpackHalfMarked", "UNPACK.$$$", Planted::HALF_MARKED},
                      PlantedRow{"CopyFile", "COPY.$$$", Planted::FILE},
                      PlantedRow{"CopyLinkInside", "COPY.$$$", Planted::LINK_INSIDE},
                      PlantedRow{"CopyLinkToParent", "COPY.$$$", Planted::LINK_TO_PARENT},
                      PlantedRow{"CopyLinkOutside", "COPY.$$$", Planted::LINK_OUTSIDE},
                      PlantedRow{"CopyDirectory", "COPY.$$$", Planted::DIRECTORY},
                      PlantedRow{"CopyHalfMarked", "COPY.$$$", Planted::HALF_MARKED}),
    [](const ::testing::TestParamInfo<PlantedRow>& info) { return std::string(info.param.name); });

// ---- A destination another run holds ----------------------------------------

// EARLIER.$$$ of a run still going, its mark held (as the host holds a
// deny-all open: an exclusive lock on the open file): another run refuses
// and touches neither that run's files nor the destination.
TEST_F(EarlierInstallation, ADestinationAnotherRunHoldsIsRefused) {
    write_earlier_installation();
    const fs::path work = rig.drives.host('C', "GRADES\\EARLIER.$$$");
    fs::create_directories(work);
    fs::rename(rig.drives.host('C', "GRADES\\MT.EXE"), work / "MT.EXE");
    std::string mark = "KIT WORK FILES\r\n";
    mark += std::string("AMT.EXE") + std::string(7, '\0') + "\r\n";
    std::ofstream(work / "MARK.$$$", std::ios::binary) << mark;
    const int held = ::open((work / "MARK.$$$").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const Outcome run = rig.run("A:INSTALL", HARD_DISK_KEYS);
    ::close(held);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.last().row(1), ERROR_TITLE) << run.last().text();
    EXPECT_TRUE(
        run.last().contains("EARLIER.$$$: another installation into this directory is under way"))
        << run.last().text();
    EXPECT_EQ(harness::read_host_file(work / "MT.EXE"), earlier_content("MT.EXE"));
    EXPECT_EQ(harness::read_host_file(work / "MARK.$$$"), mark);
    EXPECT_FALSE(rig.drives.exists('C', "GRADES\\MT.EXE"));
    expect_users_files("after the refusal");

    // Let go, the same directory is a leftover: the next run puts it back.
    damage_grade2();
    const Outcome failed = rig.run("A:INSTALL", HARD_DISK_KEYS);
    EXPECT_EQ(failed.last().row(1), ERROR_TITLE) << failed.last().text();
    expect_earlier_installation("after the leftover was taken");
    expect_no_work_directory();
}

// An earlier file that cannot be set aside (here one another program holds
// open, which the virtual DOS refuses to rename): the installation stops
// there, with what had gone aside put back, nothing deleted and the reason
// shown.
TEST_F(EarlierInstallation, AFileThatCannotBeSetAsideStopsItWithEverythingPutBack) {
    write_earlier_installation();
    const int held = ::open(rig.drives.host('C', "GRADES\\MT1.OVL").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
    const Outcome run = rig.run("A:INSTALL", HARD_DISK_KEYS);
    ::close(held);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.last().row(1), ERROR_TITLE) << run.last().text();
    EXPECT_TRUE(run.last().contains("MT1.OVL: cannot be set aside (access denied)"))
        << run.last().text();
    expect_earlier_installation("after the refusal");
    expect_users_files("after the refusal");
    expect_no_work_directory();
}

// ---- Files whose names differ only in case ---------------------------------

// MT.EXE and mt.exe, STATUS.DBF and status.dbf: DOS shows one of each, and
// the other shows once the first has gone aside. The installation stops
// there and deletes neither.
TEST_F(EarlierInstallation, TwinsOfAnotherSpellingAreNeverDeleted) {
    write_earlier_installation();
    std::ofstream(rig.drives.host('C', "GRADES") / "mt.exe") << "the user's mt.exe";
    std::ofstream(rig.drives.host('C', "GRADES") / "status.dbf") << "the user's status.dbf";
    damage_grade2();
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const Outcome run = rig.run("A:INSTALL", HARD_DISK_KEYS);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.last().row(1), ERROR_TITLE) << run.last().text();
        EXPECT_EQ(harness::read_host_file(rig.drives.host('C', "GRADES") / "mt.exe"),
                  "the user's mt.exe");
        EXPECT_EQ(harness::read_host_file(rig.drives.host('C', "GRADES") / "status.dbf"),
                  "the user's status.dbf");
        expect_users_files("after the error screen");
        // Nothing of the earlier installation is lost: what a twin keeps
        // from its place waits, listed, in EARLIER.$$$.
        for (const std::string& name : EARLIER_FILES) {
            const std::string there = rig.drives.read('C', "GRADES\\" + name);
            const std::string aside = rig.drives.read('C', "GRADES\\EARLIER.$$$\\" + name);
            EXPECT_TRUE(there == earlier_content(name) || aside == earlier_content(name)) << name;
        }
    }
}

// ---- A disk too full for the work directory --------------------------------

// A small ext2 file system in an image file, loop-mounted over a drive's
// directory for one test. Needs root.
class LoopDisk {
  public:
    LoopDisk(const fs::path& directory, const fs::path& image, unsigned kib)
        : directory_(directory), image_(image) {
        if (::geteuid() != 0) {
            why_not_ = "mounting a loop image needs root";
            return;
        }
        const std::string make = "truncate -s " + std::to_string(kib) + "K '" + image.string() +
                                 "' && mkfs.ext2 -q -F -m 0 -b 1024 '" + image.string() +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image.string() + "' '" +
                                 directory.string() + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            why_not_ = "mkfs.ext2 or the loop mount failed";
            return;
        }
        mounted_ = true;
        fs::remove_all(directory / "lost+found");
    }
    ~LoopDisk() {
        if (mounted_) {
            ::umount2(directory_.c_str(), MNT_DETACH);
        }
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool available() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

    // Fills every block: one large file, then small ones till none fits.
    void fill() {
        std::ofstream filler(directory_ / "FILLER.BIN", std::ios::binary);
        const std::string block(1024, 'F');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
        for (int i = 0; i < 1000; ++i) {
            std::ofstream small(directory_ / ("FILL" + std::to_string(i) + ".BIN"));
            if (!(small << 'F' << std::flush)) {
                break;
            }
        }
    }
    void empty_filler() {
        fs::remove(directory_ / "FILLER.BIN");
        for (int i = 0; i < 1000; ++i) {
            fs::remove(directory_ / ("FILL" + std::to_string(i) + ".BIN"));
        }
    }

  private:
    fs::path directory_;
    fs::path image_;
    bool mounted_ = false;
    std::string why_not_;
};

// On a full disk EARLIER.$$$ cannot be made: nothing is deleted, the error
// screen says why, and once there is room the installation goes through.
TEST_F(EarlierInstallation, ADiskTooFullForTheWorkDirectoryLosesNothing) {
    harness::TemporaryDirectory images("kit-image");
    LoopDisk disk(rig.drives.path('C'), images.path() / "c.img", 2048);
    if (!disk.available()) {
        GTEST_SKIP() << disk.why_not();
    }
    write_earlier_installation();
    disk.fill();
    const Outcome full = rig.run("A:INSTALL", HARD_DISK_KEYS);
    EXPECT_EQ(full.status, 0) << full.errors;
    EXPECT_EQ(full.last().row(1), ERROR_TITLE) << full.last().text();
    EXPECT_TRUE(full.last().contains("EARLIER.$$$: cannot be made (access denied)"))
        << full.last().text();
    expect_earlier_installation("on the full disk");
    expect_users_files("on the full disk");
    expect_no_work_directory();

    disk.empty_filler();
    const Outcome done = rig.run("A:INSTALL", HARD_DISK_KEYS);
    EXPECT_EQ(done.last().row(1), "Done . . .") << done.last().text();
    expect_new_installation("with room");
    expect_users_files("with room");
    expect_no_work_directory();
}

// ---- Two installations into one destination at once -----------------------

struct PairRow {
    const char* name;
    bool first_fails;
    bool second_fails;
};

void PrintTo(const PairRow& row, std::ostream* out) {
    *out << row.name;
}

class TwoInstallations : public EarlierInstallation,
                         public ::testing::WithParamInterface<PairRow> {};

// Each pair starts together over the earlier installation; a failing run
// gets its own install disk with a damaged GRADE2. Whatever the order the
// two meet in, the one that is refused says so, and the destination ends
// with one whole installation: the new one when a run showed Done, else
// the earlier one.
TEST_P(TwoInstallations, NeverInterleave) {
    constexpr int PAIRS = 6;
    rig.drives.install_disk('B');
    if (GetParam().second_fails) {
        flip_bit_in_member(rig.drives.path('B') / "GRADE2.COM", "MT2.OVL");
    }
    if (GetParam().first_fails) {
        damage_grade2();
    }
    int refused = 0;
    for (int pair = 0; pair < PAIRS; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        fs::remove_all(rig.drives.path('C'));
        rig.empty('C');
        write_earlier_installation();
        scenario::ProgramRun first =
            rig.drives.start("A:INSTALL", {HARD_DISK_KEYS, "A:\\", {}, {}});
        scenario::ProgramRun second =
            rig.drives.start("B:INSTALL", {"1\rB:\rC:\rGRADES\r", "B:\\", {}, {}});
        const Outcome one = first.wait();
        const Outcome two = second.wait();
        EXPECT_EQ(one.status, 0) << one.errors;
        EXPECT_EQ(two.status, 0) << two.errors;
        bool done = false;
        for (const Outcome* run : {&one, &two}) {
            done = done || run->last().row(1) == "Done . . .";
            if (run->last().contains("another installation into this directory is under way")) {
                ++refused;
            }
        }
        if (done) {
            expect_new_installation("after a run showed Done");
        } else {
            expect_earlier_installation("after two error screens");
        }
        expect_users_files("after the pair");
        expect_no_work_directory();
    }
    std::cout << "[ pairs ] " << GetParam().name << ": " << refused << " of " << PAIRS
              << " pairs met, one refused\n";
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwoInstallations,
                         ::testing::Values(PairRow{"BothFailing", true, true},
                                           PairRow{"GoodAndFailing", false, true},
                                           PairRow{"BothGood", false, false}),
                         [](const ::testing::TestParamInfo<PairRow>& info) {
                             return std::string(info.param.name);
                         });

// ---- An unpacking program run by hand while an installation is under way --

// INSTALL holds the destination between its unpacking runs: its own GRADE1
// has unpacked there, and its GRADE2 (a stand-in) waits for a key. An
// unpacking program started by hand into that destination, in a second
// dosrun, is refused and changes nothing; INSTALL then ends as a failed
// installation does, with the earlier installation back.
TEST_F(EarlierInstallation, AnUnpackingByHandIsRefusedWhileInstallHoldsTheDestination) {
    write_earlier_installation();
    rig.drives.replace('A', "GRADE2.COM", KIT_HOLDER);
    scenario::ProgramRun install =
        rig.drives.start("A:INSTALL", {"", "A:\\", {}, {}}, harness::Keyboard::TYPED);
    ASSERT_TRUE(install.type(HARD_DISK_KEYS));
    bool holding = false;
    for (int look = 0; look < 2000 && !holding; ++look) {
        holding = rig.drives.exists('A', "HOLDING.TXT");
        if (!holding) {
            ::usleep(10000);
        }
    }
    ASSERT_TRUE(holding) << "the installation never reached its GRADE2";
    EXPECT_TRUE(rig.drives.exists('C', "GRADES\\MT.EXE")) << "its own GRADE1 did not unpack";

    // A file the run by hand would replace, made unlike its member.
    rig.drives.write('C', "GRADES\\MT.EXE", "not the member's MT.EXE");
    const Listing before = rig.listing();
    const Outcome by_hand = rig.run("A:GRADE1", {"", "A:\\", {"C:\\GRADES\\"}, {}});
    EXPECT_EQ(by_hand.status, 3) << by_hand.errors;
    EXPECT_TRUE(
        by_hand.last().contains("EARLIER.$$$: an installation into this directory is under way"))
        << by_hand.last().text();
    EXPECT_EQ(changes_outside(before, rig.listing(), {}), "");

    ASSERT_TRUE(install.type("\r\r\r"));
    install.end_keyboard();
    const Outcome installed = install.wait();
    EXPECT_EQ(installed.status, 0) << installed.errors;
    EXPECT_EQ(installed.last().row(1), ERROR_TITLE) << installed.last().text();
    expect_earlier_installation("after the held installation failed");
    expect_users_files("after the held installation failed");
    expect_no_work_directory();
}

}  // namespace
}  // namespace robustness
