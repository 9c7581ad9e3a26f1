// What the text of a snapshot cannot show: the bell that a refused answer
// rings, and character 255 where a screen writes it (the text shows it as a
// blank). The snapshots' bells lines and cells files tell them apart. Also
// here: the installer's cd\ on the destination drive, seen from a drive
// that is not at its root.
#include "tests/scenario/installer_screens.h"
#include "tests/scenario/scenario_harness.h"

namespace scenario {
namespace {

constexpr int CHARACTER_255 = 255;
constexpr int DEFAULT_ATTRIBUTE = 0x07;

// ---- the bell ---------------------------------------------------------------

// A run and the bells each of its snapshots must count: one in the snapshot
// of the read that follows each refused answer, none anywhere else.
struct BellCase {
    const char* name;
    const char* program;
    std::string keys;
    std::vector<int> bells;
};

void PrintTo(const BellCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedAnswers : public KitDrivesTest, public ::testing::WithParamInterface<BellCase> {
  protected:
    void SetUp() override {
        KitDrivesTest::SetUp();
        if (!IsSkipped()) {
            drives.write('C', "DOCS\\KEEP.TXT", "");
        }
    }
};

TEST_P(RefusedAnswers, RingTheBellOnce) {
    const BellCase& c = GetParam();
    const Outcome outcome = drives.run(std::string("A:") + c.program, {c.keys, "A:\\", {}, {}});
    ASSERT_EQ(outcome.screens.size(), c.bells.size()) << outcome.errors;
    for (size_t i = 0; i < c.bells.size(); ++i) {
        EXPECT_EQ(outcome.screens[i].bells, c.bells[i]) << "snapshot " << i + 1 << ":\n"
                                                        << outcome.screens[i].text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RefusedAnswers,
    ::testing::Values(
        // The menu: 5, x, an empty line and " 2", then 4.
        BellCase{"Menu", "INSTALL", "5\rx\r\r 2\r4\r", {0, 1, 1, 1, 1, 0}},
        // The install disk question twice, the drive and the directory once
        // each, then a whole installation.
        BellCase{"HardDiskQuestions",
                 "INSTALL",
                 "1\rA\rAA:\rA:\rC\rC:\rC:GRADES\rGRADES\r",
                 {0, 0, 1, 1, 0, 1, 0, 1, 0}},
        BellCase{"OneDiskFloppyQuestion", "INSTALL", "2\rA:\r B\rB:\r ", {0, 0, 0, 0, 1, 0, 0}},
        BellCase{"TwoDiskFloppyQuestion", "INSTALL", "3\r A:\rB\rb:\r", {0, 0, 0, 0, 1, 0, 0}},
        BellCase{"TutorialMediumAndPrintQuestions",
                 "TUTORKIT",
                 "xhard\rH\rC:\\DOCS\ryes\rN\r",
                 {0, 0, 1, 0, 0, 1, 0}},
        BellCase{"TutorialPrintQuestionAfterAFloppy",
                 "TUTORKIT",
                 "xF\rB\r Q\rn\r",
                 {0, 0, 0, 0, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- character 255 ----------------------------------------------------------

// The cell just behind a text on a screen (the first row that holds it; the
// snapshot's rows have lost their trailing blanks).
int character_after(const Screen& screen, const std::string& text) {
    const std::string shown = text.substr(0, text.find_last_not_of(' ') + 1);
    const int row = screen.find(shown);
    if (row == 0) {
        return -1;
    }
    const int column = int(screen.row(row).find(shown) + text.size()) + 1;
    return screen.character(row, column);
}

// A line of echo_blank: character 255 alone, in the default attribute.
void expect_blank_line(const Screen& screen, int row) {
    EXPECT_EQ(screen.character(row, 1), CHARACTER_255) << "row " << row << " of\n" << screen.text();
    EXPECT_EQ(screen.attribute(row, 1), DEFAULT_ATTRIBUTE) << "row " << row;
    EXPECT_EQ(screen.character(row, 2), ' ') << "row " << row;
}

class Character255 : public KitDrivesTest {
  protected:
    Outcome run(const char* program, const std::string& keys) {
        return drives.run(std::string("A:") + program, {keys, "A:\\", {}, {}});
    }
};

TEST_F(Character255, InTheInstallersBlankLinesAndPrompts) {
    const Outcome outcome = run("INSTALL", "1\rA:\rC:\r");
    ASSERT_GE(outcome.screens.size(), 4u) << outcome.errors;
    const Screen& menu = outcome.screens[0];
    ASSERT_EQ(menu.cells.size(), 4000u);
    expect_blank_line(menu, 3);
    expect_blank_line(menu, 5);
    expect_blank_line(menu, 6);

    const Screen& install_disk = outcome.screens[1];
    EXPECT_EQ(character_after(install_disk, " Install Disk Drive:  "), CHARACTER_255);
    expect_blank_line(install_disk, 6);

    const Screen& drive = outcome.screens[2];
    EXPECT_EQ(character_after(drive, " Destination Disk Drive:  "), CHARACTER_255);

    // The directory question: " " and 255 below the rule, two at the prompt.
    const Screen& directory = outcome.screens[3];
    EXPECT_EQ(directory.character(14, 1), ' ');
    EXPECT_EQ(directory.character(14, 2), CHARACTER_255);
    EXPECT_EQ(character_after(directory, "Directory Choice: "), CHARACTER_255);
    EXPECT_EQ(directory.character(25, 20), CHARACTER_255);
    EXPECT_EQ(directory.character(25, 21), ' ');
}

TEST_F(Character255, BeforeTheFloppySizeAndInTheFloppyPrompt) {
    const Outcome outcome = run("INSTALL", "3\r A:\r");
    ASSERT_GE(outcome.screens.size(), 4u) << outcome.errors;
    const Screen& floppy = outcome.screens[3];
    EXPECT_EQ(floppy.row(3), "                                360K") << floppy.text();
    EXPECT_EQ(floppy.character(3, 1), CHARACTER_255);
    EXPECT_EQ(floppy.character(3, 2), ' ');
    EXPECT_EQ(character_after(floppy, " Destination Disk Drive:  "), CHARACTER_255);
}

TEST_F(Character255, InTheTutorialPreparersScreens) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    const Outcome outcome = run("TUTORKIT", "xH\rC:\\DOCS\rN\r");
    ASSERT_GE(outcome.screens.size(), 4u) << outcome.errors;
    const Screen& welcome = outcome.screens[0];
    expect_blank_line(welcome, 1);
    EXPECT_EQ(welcome.character(2, 1), CHARACTER_255);
    EXPECT_EQ(character_after(outcome.screens[1], "             Your choice:"), CHARACTER_255);
    const Screen& path = outcome.screens[2];
    EXPECT_EQ(character_after(path, "Type the Destination PATH ..."), CHARACTER_255);
    EXPECT_EQ(path.character(path.find("Type the Destination PATH ..."), 31), CHARACTER_255);
    EXPECT_EQ(character_after(outcome.screens[3], "Your Choice:"), CHARACTER_255);
}

// ---- cd\ on the destination drive -----------------------------------------

// The destination drive's current directory is C:\SCHOOL when the installer
// starts: its cd\ must take the drive to the root, so that GRADES is made
// and entered there, not below SCHOOL.
TEST(DestinationDrive, IsTakenToItsRootBeforeTheDirectoryIsMade) {
    REQUIRE_KIT_BUILT();
    Drives drives;
    drives.install_disk('A');
    drives.empty('C');
    drives.write('C', "SCHOOL\\KEEP.TXT", "the user's own");
    const Outcome outcome = drives.run(
        std::string(1, TOOLS_DRIVE) + ":STEPS",
        {"1\rA:\rC:\rGRADES\r", "A:\\", {"cd:C:\\SCHOOL", "run:INSTALL", "show:C:"}, {}});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(outcome.last().row(10), "drive C:\\GRADES") << outcome.last().text();
    EXPECT_EQ(drives.entries('C'), (std::vector<std::string>{"GRADES", "SCHOOL"}));
    EXPECT_EQ(drives.entries('C', "SCHOOL"), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_TRUE(drives.exists('C', "GRADES\\MT.EXE"));
    EXPECT_TRUE(drives.exists('C', "GRADES\\CONFIG.SYS"));
}

}  // namespace
}  // namespace scenario
