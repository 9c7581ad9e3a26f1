// Drives whose disks change under dosrun (--disk, Ctrl-F4), and drive roots
// exchanged for links while a program waits at a key.
#include <algorithm>

#include "tests/scenario/installer_screens.h"
#include "tests/scenario/scenario_harness.h"

namespace scenario {
namespace {

// Ctrl-F4 as redirected input gives it: a NUL and its scan code.
const std::string CTRL_F4 = extended_key(0x61);

// The names of the plain files in a host directory; none when it is not
// there.
std::set<std::string> files_in(const fs::path& directory) {
    std::set<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(directory, missing)) {
        if (entry.is_regular_file()) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

class DiskChange : public KitDrivesTest {
  protected:
    void SetUp() override {
        KitDrivesTest::SetUp();
        fs::create_directory(startup_);
        fs::create_directory(control_);
    }

    // The two-disk installation (menu choice 3) onto B:, which holds the
    // disks STARTUP and CONTROL; `between` is typed between the two pauses.
    Outcome install_on_two_disks(const std::string& between,
                                 const std::vector<std::string>& first_steps = {}) {
        std::vector<std::string> steps = first_steps;
        steps.insert(steps.end(), {"run:INSTALL", "show"});
        RunOptions options{"3\r A:\rB:\r " + between + " ", "A:\\", steps, {}};
        options.disks = {{'B', startup_}, {'B', control_}};
        return drives.run(std::string(1, TOOLS_DRIVE) + ":STEPS", options);
    }

    harness::TemporaryDirectory disks_{"disk-change"};
    fs::path startup_ = disks_ / "STARTUP";
    fs::path control_ = disks_ / "CONTROL";
};

TEST_F(DiskChange, TheTwoDiskInstallationPutsEachHalfOnItsOwnDisk) {
    const Outcome outcome = install_on_two_disks(CTRL_F4);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(outcome.last().row(10), "current A:\\");

    EXPECT_EQ(files_in(startup_), startup_names());
    std::set<std::string> control_names;
    std::ranges::set_difference(installed_names(), startup_names(),
                                std::inserter(control_names, control_names.end()));
    EXPECT_EQ(files_in(control_), control_names);
    EXPECT_EQ(std::string(read_host_file(startup_ / "CONFIG.SYS")),
              read_host_file(disk_file("CONFIG.SYS")));
    EXPECT_TRUE(drives.entries('B').empty());  // the folder B: would have had
}

TEST_F(DiskChange, TwoChangesBringTheFirstDiskBackWithBothHalvesOnIt) {
    const Outcome outcome = install_on_two_disks(CTRL_F4 + CTRL_F4);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(files_in(startup_), installed_names());
    EXPECT_TRUE(fs::is_empty(control_));
}

// The program that started INSTALL holds a file open on B: while INSTALL
// waits at the pause: the change is refused with the bell, and the disk
// stays in the drive.
TEST_F(DiskChange, AChangeWhileAParentHoldsAFileOnTheDriveIsRefusedWithTheBell) {
    const Outcome outcome = install_on_two_disks(CTRL_F4, {"hold:B:\\HELD.DAT"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);
    std::set<std::string> expected = installed_names();
    expected.insert("HELD.DAT");
    EXPECT_EQ(files_in(startup_), expected);
    EXPECT_TRUE(fs::is_empty(control_));
    int bells = 0;
    for (const Screen& screen : outcome.screens) {
        bells += screen.bells;
    }
    EXPECT_EQ(bells, 1);
}

// The hard disk's folder is exchanged for a link to another while INSTALL
// waits at its menu: the installation still lands in the folder dosrun
// was given.
TEST_F(DiskChange, ADriveFolderSwappedAtTheMenuKeepsTheInstallation) {
    const fs::path elsewhere = disks_ / "elsewhere";
    const fs::path given = drives.path('C');
    const fs::path moved = disks_ / "C-as-given";
    fs::create_directory(elsewhere);
    ProgramRun run = drives.start("A:INSTALL", {"", "", {}, {}}, harness::Keyboard::TYPED);
    ASSERT_TRUE(run.wait_for_snapshots(1));  // at the menu, reading a key
    fs::rename(given, moved);
    fs::create_directory_symlink(elsewhere, given);
    ASSERT_TRUE(run.type("1\rA:\rC:\rGRADES\r"));
    run.end_keyboard();
    const Outcome outcome = run.wait();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(files_in(moved / "GRADES"), installed_names());
}

}  // namespace
}  // namespace scenario
