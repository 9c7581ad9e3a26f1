// The installer's floppy procedures: one 720K disk (menu choice 2) and two
// 360K disks (menu choice 3), through dosrun.
#include <set>

#include "tests/scenario/installer_screens.h"
#include "tests/scenario/scenario_harness.h"

namespace scenario {
namespace {

std::vector<std::string> sized_title(const std::string& size) {
    return {
        "                        LECTERNCRAFT TALLYMARK",
        "                            Version 4.0",
        std::string(32, ' ') + size,
        "                      Automatic Install Program",
        "",
    };
}

std::vector<std::string> error_copy_rows(const std::string& floppy_drive) {
    return {
        ERROR_HEADING,
        "",
        "   Install was not able to copy to drive " + floppy_drive + ": as you requested.",
        "   Please check the following:",
        "",
        "       o  Did you put in a trailing colon.  If you did, run the",
        "           install again and leave the trailing colon off.",
        "",
        "       o  Is the disk you are installing to properly formatted.  Please",
        "           check and try again.",
        "",
        "       o  Are there any other programs on this disk.  If there are",
        "           you will not have enough room to store this program.",
    };
}

void expect_floppy_question(const Screen& screen, bool k720) {
    expect_rows(screen, 1, sized_title(k720 ? "720K" : "360K"));
    if (k720) {
        expect_rows(screen, 6,
                    {" Type the letter of the drive you will be installing this program to,",
                     " Followed by a Colon (:)", "", "                  eg.       B:", "", "", ""});
        EXPECT_EQ(screen.cursor_row, 12);
        EXPECT_EQ(screen.cursor_column, 38);
    } else {
        expect_rows(screen, 6,
                    {" Type the letter of the drive you will be installing this program to,",
                     " followed by a Colon (:).", "", "                  eg.       B:", "",
                     " Destination Disk Drive:", ""});
        EXPECT_EQ(screen.cursor_row, 11);
        EXPECT_EQ(screen.cursor_column, 28);
    }
}

class FloppyInstallation : public KitDrivesTest {
  protected:
    // Runs the installer under STEPS.COM, which then shows the current drive
    // and directory.
    Outcome install(const std::string& keys, const std::string& cwd = "A:\\",
                    const std::string& program = "INSTALL") {
        return drives.run(std::string(1, TOOLS_DRIVE) + ":STEPS",
                          {keys, cwd, {"run:" + program, "show"}, {}});
    }
};

TEST_F(FloppyInstallation, OneDisk) {
    const Outcome outcome = install("2\rA:\r B:\r ");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 6u);
    expect_floppy_question(outcome.screens[3], true);

    const Screen& insert = outcome.screens[4];
    expect_rows(insert, 1, sized_title("720K"));
    expect_rows(insert, 6,
                {"", "Put your newly formatted disk labeled TALLYMARK in DRIVE B:",
                 "Strike a key when ready . . .", ""});

    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(outcome.last().row(10), "current A:\\");
    EXPECT_EQ(as_set(drives.files('B')), installed_names());
    EXPECT_EQ(drives.read('B', "CONFIG.SYS"), read_host_file(disk_file("CONFIG.SYS")));
    EXPECT_EQ(drives.read('B', "MT1.OVL"), read_host_file(sample_file("control/MT1.OVL")));
}

TEST_F(FloppyInstallation, OneDiskStartedFromADriveWithoutConfigSys) {
    // config.sys is taken from where install was started: drive C: holds none.
    const Outcome outcome = install("2\rA:\r B:\r ", "C:\\", "A:INSTALL");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, error_copy_rows("B:"));
    EXPECT_EQ(outcome.last().row(14), "current A:\\");
    EXPECT_TRUE(drives.entries('B').empty());
    EXPECT_TRUE(drives.entries('C').empty());
}

TEST_F(FloppyInstallation, OneDiskQuitAfterTheInstallDiskQuestion) {
    const Outcome outcome = install("2\rA:\rq");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 4u);
    EXPECT_TRUE(outcome.last().contains("current A:\\"));
    EXPECT_TRUE(drives.entries('B').empty());
}

TEST_F(FloppyInstallation, OneDiskRefusedDriveAnswersAskAgain) {
    const std::vector<std::string> refused = {"B", "B::", " B:", "", "2:", "B:\\"};
    std::string keys = "2\rA:\r ";
    for (const std::string& answer : refused) {
        keys += answer + "\r";
    }
    keys += "B:\r";
    const Outcome outcome = install(keys);
    EXPECT_EQ(outcome.status, 124);  // the keys run out at the insert-disk pause
    ASSERT_EQ(outcome.screens.size(), refused.size() + 6);
    for (size_t i = 3; i <= refused.size() + 3; ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i + 1));
        expect_floppy_question(outcome.screens[i], true);
    }
    EXPECT_TRUE(at_last_read(outcome).contains(
        "Put your newly formatted disk labeled TALLYMARK in DRIVE B:"));
    EXPECT_TRUE(drives.entries('B').empty());
}

TEST_F(FloppyInstallation, OneDiskGrade1DeliveringNothingIsAFailureNotDone) {
    drives.replace('A', "GRADE1.COM", built_program("UNPACK.COM"));
    const Outcome outcome = install("2\rA:\r B:\r ");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, error_copy_rows("B:"));
    EXPECT_EQ(drives.files('B'), std::vector<std::string>{"CONFIG.SYS"});
}

TEST_F(FloppyInstallation, OneDiskGrade2DeliveringNoOverlayIsAFailureNotDone) {
    drives.replace('A', "GRADE2.COM", disk_file("GRADE1.COM"));
    const Outcome outcome = install("2\rA:\r B:\r ");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, error_copy_rows("B:"));
    EXPECT_EQ(outcome.last().row(14), "current A:\\");
    EXPECT_EQ(as_set(drives.files('B')), startup_names());
}

TEST_F(FloppyInstallation, TwoDisks) {
    const Outcome outcome = install("3\r A:\rB:\r  ");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 7u);
    expect_floppy_question(outcome.screens[3], false);

    const Screen& first = outcome.screens[4];
    expect_rows(first, 1, sized_title("360K"));
    expect_rows(first, 6,
                {"", "Put your first newly formatted disk labeled TALLYMARK STARTUP",
                 "in DRIVE B: and", "", "Strike a key when ready . . .", ""});

    // The second prompt stands below what grade1 wrote, the screen not
    // cleared.
    const Screen& second = outcome.screens[5];
    const int prompt =
        second.find("Put the next formatted disk labeled TALLYMARK CONTROL in DRIVE B:");
    ASSERT_NE(prompt, 0) << second.text();
    EXPECT_EQ(second.row(prompt),
              "Put the next formatted disk labeled TALLYMARK CONTROL in DRIVE B:");
    EXPECT_EQ(second.row(prompt - 1), "");
    EXPECT_EQ(second.row(prompt + 1), "");
    EXPECT_EQ(second.row(prompt + 2), "Strike a key when ready . . .");
    const int working = second.find("Working . . .");
    ASSERT_NE(working, 0) << second.text();
    EXPECT_LT(working + 1, prompt - 1) << "grade1's output between them\n" << second.text();
    EXPECT_NE(second.row(working + 1), "") << second.text();

    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(outcome.last().row(10), "current A:\\");
    EXPECT_EQ(as_set(drives.files('B')), installed_names());
}

TEST_F(FloppyInstallation, TwoDisksAnExtendedKeyAtTheFirstPauseLeavesTheSecondWaiting) {
    // An arrow (0, then its scan code) at the STARTUP disk's pause: the
    // CONTROL disk's pause still waits for a key of its own.
    const Outcome outcome = install("3\r A:\rB:\r" + std::string("\0H", 2));
    EXPECT_EQ(outcome.status, 124);  // the keys run out there
    EXPECT_TRUE(at_last_read(outcome).contains(
        "Put the next formatted disk labeled TALLYMARK CONTROL in DRIVE B:"));
    EXPECT_EQ(as_set(drives.files('B')), startup_names());
}

TEST_F(FloppyInstallation, TwoDisksQuitAtTheFirstScreen) {
    const Outcome outcome = install("3\rQ");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 3u);
    EXPECT_TRUE(outcome.screens[1].contains("press Q to quit this program."));
    EXPECT_TRUE(outcome.last().contains("current A:\\"));
    EXPECT_FALSE(outcome.last().contains("Where is the INSTALL DISK?"));
    EXPECT_TRUE(drives.entries('B').empty());
}

TEST_F(FloppyInstallation, TwoDisksSecondDiskWithoutOverlay) {
    // grade2 delivers the STARTUP set again, no MT1.OVL.
    drives.replace('A', "GRADE2.COM", disk_file("GRADE1.COM"));
    const Outcome outcome = install("3\r A:\rB:\r  ");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 7u);  // after both pauses
    expect_rows(outcome.last(), 1, error_copy_rows("B:"));
    EXPECT_EQ(outcome.last().row(14), "current A:\\");
    EXPECT_EQ(as_set(drives.files('B')), startup_names());
}

TEST_F(FloppyInstallation, TwoDisksFirstDiskWithoutProgram) {
    drives.replace('A', "GRADE1.COM", built_program("UNPACK.COM"));
    const Outcome outcome = install("3\r A:\rB:\r  ");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 6u);  // no second disk asked for
    expect_rows(outcome.last(), 1, error_copy_rows("B:"));
    EXPECT_EQ(drives.files('B'), std::vector<std::string>{"CONFIG.SYS"});
}

TEST_F(FloppyInstallation, TwoDisksRefusedDriveAnswersAskAgain) {
    const std::vector<std::string> refused = {"B", "B::", "B: ", "", "BB"};
    std::string keys = "3\r A:\r";
    for (const std::string& answer : refused) {
        keys += answer + "\r";
    }
    keys += "b:\r";
    const Outcome outcome = install(keys);
    EXPECT_EQ(outcome.status, 124);
    ASSERT_EQ(outcome.screens.size(), refused.size() + 6);
    for (size_t i = 3; i <= refused.size() + 3; ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i + 1));
        expect_floppy_question(outcome.screens[i], false);
    }
    EXPECT_TRUE(at_last_read(outcome).contains("in DRIVE b: and"));
    EXPECT_TRUE(drives.entries('B').empty());
}

}  // namespace
}  // namespace scenario
