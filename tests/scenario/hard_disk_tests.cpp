// The installer's hard-disk procedure (menu choice 1), through dosrun.
#include <cstdlib>
#include <set>

#include "tests/scenario/installer_screens.h"
#include "tests/scenario/scenario_harness.h"

namespace scenario {
namespace {

const std::string RULE_73 = [] {
    std::string rule;
    for (int i = 0; i < 73; ++i) {
        rule += "\u2550";  // character 205
    }
    return rule;
}();

std::vector<std::string> error_directory_rows(const std::string& destination_path) {
    return {
        ERROR_HEADING,
        "",
        "   Install was not able to create the " + destination_path + " directory as you",
        "   requested.  Please check the following:",
        "",
        "       o  Did you put in a trailing backslash.  If you did, run the",
        "           install again and leave the trailing backslash off.",
        "",
        "       o  If your requested directory was not on the root directory,",
        "           all subdirectories above it must already exist.  Use DOS",
        "           to create the necessary subdirectories or put your chosen",
        "           subdirectory on the root.",
        "",
        "       o  If you are using the Harddisk Install to install to a high",
        "           density or 3.5\" floppy, make sure that the disk is properly",
        "           formatted and try again.",
        "",
    };
}

const std::vector<std::string> DRIVE_QUESTION_ROWS = {
    "",
    "Type the Drive Letter that you want the program on,",
    "    Followed by a Colon (:).",
    "",
    "    Example:      C:",
    "",
};

const std::vector<std::string> DIRECTORY_QUESTION_ROWS = {
    "",
    "Type in the Directory Name where you wish to store the TallyMark Program.",
    "Do not use any leading or trailing backslashes.",
    "",
    "   eg.         GRADES",
    "",
    "If you want to add this subdirectory to one that already exists, you",
    "must type the two directory names separated by a backslash (\\).",
    "",
    "   eg.         SCHOOL\\GRADES",
    "",
    "Directory Choice:",
};

void expect_installed(const Drives& drives, char letter, const std::string& directory) {
    for (const std::string& name : installed_names()) {
        EXPECT_TRUE(drives.exists(letter, directory + "\\" + name)) << name;
    }
    EXPECT_EQ(drives.read(letter, directory + "\\MT.EXE"),
              read_host_file(sample_file("startup/MT.EXE")));
    EXPECT_EQ(drives.read(letter, directory + "\\MT1.OVL"),
              read_host_file(sample_file("control/MT1.OVL")));
    EXPECT_EQ(drives.read(letter, directory + "\\CONFIG.SYS"),
              read_host_file(disk_file("CONFIG.SYS")));
    // config.sys keeps the install disk's date and time (DOS keeps two-second
    // steps).
    EXPECT_LE(std::llabs(modification_seconds(drives.host(letter, directory + "\\CONFIG.SYS")) -
                         modification_seconds(disk_file("CONFIG.SYS"))),
              2);
}

class HardDiskInstallation : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_KIT_BUILT();
        drives.install_disk('A');
        drives.empty('C');
    }

    // Runs the installer under STEPS.COM, which then shows the current drive
    // and directory and drive C:'s current directory.
    Outcome install(const std::string& keys) {
        return drives.run(std::string(1, TOOLS_DRIVE) + ":STEPS",
                          {keys, "A:\\", {"run:INSTALL", "show", "show:C:"}, {}});
    }

    Drives drives;
};

TEST_F(HardDiskInstallation, NewDirectory) {
    const Outcome outcome = install("1\rA:\rC:\rGRADES\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 5u);

    const Screen& drive_question = outcome.screens[2];
    expect_rows(drive_question, 6, DRIVE_QUESTION_ROWS);
    EXPECT_EQ(drive_question.row(12), " Destination Disk Drive:");
    EXPECT_EQ(drive_question.cursor_row, 12);
    EXPECT_EQ(drive_question.cursor_column, 28);

    // The directory question goes on below the drive answer.
    const Screen& directory_question = outcome.screens[3];
    EXPECT_EQ(directory_question.row(12), " Destination Disk Drive:   C:");
    EXPECT_EQ(directory_question.row(13), RULE_73);
    expect_rows(directory_question, 14, DIRECTORY_QUESTION_ROWS);
    EXPECT_EQ(directory_question.cursor_row, 25);
    EXPECT_EQ(directory_question.cursor_column, 21);

    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(outcome.last().row(10), "current A:\\");
    EXPECT_EQ(outcome.last().row(11), "drive C:\\GRADES");

    EXPECT_EQ(drives.entries('C'), std::vector<std::string>{"GRADES"});
    EXPECT_EQ(as_set(drives.entries('C', "GRADES")), installed_names());  // no DATA made
    expect_installed(drives, 'C', "GRADES");
}

struct EarlierInstallation {
    std::string name;
    std::string marker;
};

void PrintTo(const EarlierInstallation& c, std::ostream* out) {
    *out << c.name;
}

class EarlierInstallationFound : public HardDiskInstallation,
                                 public ::testing::WithParamInterface<EarlierInstallation> {};

TEST_P(EarlierInstallationFound, OldProgramFilesGoDataStays) {
    drives.write('C', "GRADES\\" + GetParam().marker, "old marker");
    drives.write('C', "GRADES\\MT40.EXE", "old program");
    drives.write('C', "GRADES\\MT9.EXE", "old program");
    drives.write('C', "GRADES\\MT7.OVL", "old overlay");
    drives.write('C', "GRADES\\OLD.BIN", "old font");
    drives.write('C', "GRADES\\MT10.OVL", "not an old overlay");
    drives.write('C', "GRADES\\CLASS.DBF", "the user's own");
    drives.write('C', "GRADES\\NOTES.TXT", "the user's own");
    drives.write('C', "GRADES\\DATA\\STATUS.DBF", "data");
    drives.write('C', "GRADES\\DATA\\MT9.EXE", "data");
    drives.write('C', "GRADES\\DATA\\OLD.BIN", "data");

    const Outcome outcome = install("1\rA:\rC:\rGRADES\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);

    for (const char* gone : {"MT40.EXE", "MT9.EXE", "MT7.OVL", "OLD.BIN"}) {
        EXPECT_FALSE(drives.exists('C', std::string("GRADES\\") + gone)) << gone;
    }
    EXPECT_EQ(drives.read('C', "GRADES\\MT10.OVL"), "not an old overlay");
    EXPECT_EQ(drives.read('C', "GRADES\\CLASS.DBF"), "the user's own");
    EXPECT_EQ(drives.read('C', "GRADES\\NOTES.TXT"), "the user's own");
    EXPECT_EQ(drives.files('C', "GRADES\\DATA"),
              (std::vector<std::string>{"MT9.EXE", "OLD.BIN", "STATUS.DBF"}));
    EXPECT_EQ(drives.read('C', "GRADES\\DATA\\STATUS.DBF"), "data");
    expect_installed(drives, 'C', "GRADES");
    EXPECT_EQ(drives.read('C', "GRADES\\STATUS.DBF"),
              read_host_file(sample_file("startup/STATUS.DBF")));
}

INSTANTIATE_TEST_SUITE_P(Markers, EarlierInstallationFound,
                         ::testing::Values(EarlierInstallation{"StatusDbf", "STATUS.DBF"},
                                           EarlierInstallation{"MtExe", "MT.EXE"},
                                           EarlierInstallation{"OnlyMt40Exe", "MT40.EXE"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HardDiskInstallation, OtherDbfFilesWithoutAMarkerStay) {
    drives.write('C', "GRADES\\CLASS.DBF", "the user's own");
    drives.write('C', "GRADES\\ROLL.DBF", "the user's own");
    drives.write('C', "GRADES\\MT9.EXE", "kept: no earlier installation");
    drives.write('C', "GRADES\\OLD.BIN", "kept: no earlier installation");

    const Outcome outcome = install("1\rA:\rC:\rGRADES\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(drives.read('C', "GRADES\\CLASS.DBF"), "the user's own");
    EXPECT_EQ(drives.read('C', "GRADES\\ROLL.DBF"), "the user's own");
    EXPECT_EQ(drives.read('C', "GRADES\\MT9.EXE"), "kept: no earlier installation");
    EXPECT_EQ(drives.read('C', "GRADES\\OLD.BIN"), "kept: no earlier installation");
    // An existing directory gets its data subdirectory.
    EXPECT_TRUE(fs::is_directory(drives.path('C') / "GRADES" / "DATA"));
    expect_installed(drives, 'C', "GRADES");
}

TEST_F(HardDiskInstallation, MissingParentDirectoryEndsInTheErrorScreen) {
    const Outcome outcome = install("1\rA:\rC:\rSCHOOL\\GRADES\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, error_directory_rows("C:\\SCHOOL\\GRADES"));
    // Back on the install drive; drive C: was left in its root by cd\.
    EXPECT_EQ(outcome.last().row(18), "current A:\\");
    EXPECT_EQ(outcome.last().row(19), "drive C:\\");
    EXPECT_TRUE(drives.entries('C').empty());
}

TEST_F(HardDiskInstallation, InstallDiskWithoutConfigSysEndsInTheErrorScreen) {
    drives.remove('A', "CONFIG.SYS");
    const Outcome outcome = install("1\rA:\rC:\rGRADES\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, error_directory_rows("C:\\GRADES"));
    EXPECT_EQ(outcome.last().row(18), "current A:\\");
    EXPECT_EQ(drives.entries('C'), std::vector<std::string>{"GRADES"});
    EXPECT_TRUE(drives.entries('C', "GRADES").empty());  // nothing unpacked
}

TEST_F(HardDiskInstallation, RefusedDriveAnswersAskForTheDriveAgain) {
    const std::vector<std::string> refused = {"C", "CC:", "C:\\", "", " C:", "C: ", "1:"};
    std::string keys = "1\rA:\r";
    for (const std::string& answer : refused) {
        keys += answer + "\r";
    }
    keys += "C:\rGRADES\r";
    const Outcome outcome = install(keys);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), refused.size() + 5);
    for (size_t i = 2; i <= refused.size() + 2; ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i + 1));
        const Screen& screen = outcome.screens[i];
        expect_rows(screen, 6, DRIVE_QUESTION_ROWS);
        EXPECT_EQ(screen.row(12), " Destination Disk Drive:");
        for (int row = 13; row <= 25; ++row) {
            EXPECT_EQ(screen.row(row), "");
        }
    }
    expect_rows(outcome.last(), 1, DONE_ROWS);
    expect_installed(drives, 'C', "GRADES");
}

TEST_F(HardDiskInstallation, RefusedDirectoryAnswersAskForTheDirectoryAgain) {
    drives.write('C', "CONFIG.SYS", "the drive's own");
    drives.write('C', "SCHOOL\\KEEP.TXT", "the user's own");
    const std::vector<std::string> refused = {
        "",            // the root: its own config.sys would be replaced
        "C:GRADES",    // a drive
        "C:\\GRADES",  // a drive and a path from the root
        "\\GRADES",    // a leading backslash
        "\\",          // the root
        ".",           // this directory
        "..",          // its parent
        "..\\GRADES",  // out of the root
        "SCHOOL\\..\\GRADES",
        "SCHOOL\\\\GRADES",  // an empty name between two backslashes
        "GRADES\\\\",        // two at the end
        "GR*",               // wildcards
        "GR?DES",
        "MY DIR",  // a blank
        " GRADES",
        "GRADES ",
        "GRADEBOOKS",  // not a DOS name
        "GRADES.LONG",
        "A.B.C",
        "GRADES.",
        std::string(8, 'A') + "\\" + std::string(8, 'B') + "\\" + std::string(8, 'C') + "\\" +
            std::string(8, 'D') + "\\" + std::string(8, 'E') + "\\ABC",  // too long for DOS's paths
    };
    std::string keys = "1\rA:\rC:\r";
    for (const std::string& answer : refused) {
        keys += answer + "\r";
    }
    keys += "GRADES\r";
    const Outcome outcome = install(keys);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), refused.size() + 5);
    for (size_t i = 3; i <= refused.size() + 3; ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i + 1));
        const Screen& screen = outcome.screens[i];
        // Redrawn from the top, the accepted drive kept, the directory asked
        // again without the refused answer.
        expect_rows(screen, 6, DRIVE_QUESTION_ROWS);
        EXPECT_EQ(screen.row(12), " Destination Disk Drive:   C:");
        EXPECT_EQ(screen.row(13), RULE_73);
        expect_rows(screen, 14, DIRECTORY_QUESTION_ROWS);
    }
    expect_rows(outcome.last(), 1, DONE_ROWS);
    EXPECT_EQ(drives.entries('C'), (std::vector<std::string>{"CONFIG.SYS", "GRADES", "SCHOOL"}));
    EXPECT_EQ(drives.read('C', "CONFIG.SYS"), "the drive's own");
    EXPECT_EQ(drives.files('C', "SCHOOL"), std::vector<std::string>{"KEEP.TXT"});
    expect_installed(drives, 'C', "GRADES");
}

TEST_F(HardDiskInstallation, TrailingBackslashEndsInTheErrorScreenWithNothingMade) {
    drives.write('C', "SCHOOL\\KEEP.TXT", "the user's own");
    for (const std::string& answer : {std::string("GRADES\\"), std::string("SCHOOL\\GRADES\\")}) {
        SCOPED_TRACE(answer);
        const Outcome outcome = install("1\rA:\rC:\r" + answer + "\r");
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        expect_rows(outcome.last(), 1, error_directory_rows("C:\\" + answer));
        EXPECT_EQ(outcome.last().row(18), "current A:\\");
        EXPECT_EQ(drives.entries('C'), std::vector<std::string>{"SCHOOL"});
        EXPECT_EQ(drives.entries('C', "SCHOOL"), std::vector<std::string>{"KEEP.TXT"});
    }
}

TEST_F(HardDiskInstallation, LongestDirectoryThatFitsIsInstalled) {
    // C:\ plus 47 characters, and "\describe.dbf" behind it: 63 characters,
    // the most a DOS path holds.
    const std::string parents = std::string(8, 'A') + "\\" + std::string(8, 'B') + "\\" +
                                std::string(8, 'C') + "\\" + std::string(8, 'D') + "\\" +
                                std::string(8, 'E');
    drives.write('C', parents + "\\KEEP.TXT", "");
    const std::string directory = parents + "\\AB";
    ASSERT_EQ(directory.size(), 47u);

    const Outcome outcome = install("1\rA:\rC:\r" + directory + "\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, DONE_ROWS);
    expect_installed(drives, 'C', directory);
}

TEST_F(HardDiskInstallation, Grade1DeliveringNothingIsAFailureNotDone) {
    // grade1 unpacks nothing; grade2, were it run, would deliver MT.EXE.
    drives.replace('A', "GRADE1.COM", built_program("UNPACK.COM"));
    drives.replace('A', "GRADE2.COM", disk_file("GRADE1.COM"));
    const Outcome outcome = install("1\rA:\rC:\rGRADES\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, error_directory_rows("C:\\GRADES"));
    // The unpacking program's own reason stays in sight below the screen's text.
    EXPECT_EQ(outcome.last().row(18), "  GRADE1.COM: damaged archive (no archive directory found)");
    EXPECT_EQ(outcome.last().row(19), "current A:\\");
    EXPECT_EQ(drives.files('C', "GRADES"), std::vector<std::string>{"CONFIG.SYS"});
}

TEST_F(HardDiskInstallation, Grade2DeliveringNoOverlayIsAFailureNotDone) {
    drives.replace('A', "GRADE2.COM", disk_file("GRADE1.COM"));
    const Outcome outcome = install("1\rA:\rC:\rGRADES\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    expect_rows(outcome.last(), 1, error_directory_rows("C:\\GRADES"));
    EXPECT_TRUE(drives.exists('C', "GRADES\\MT.EXE"));
    EXPECT_FALSE(drives.exists('C', "GRADES\\MT1.OVL"));
}

}  // namespace
}  // namespace scenario
