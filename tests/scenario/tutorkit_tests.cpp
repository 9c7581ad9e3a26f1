// TUTORKIT, the tutorial preparer, through dosrun: both destinations, the
// wrong answers, printing, and an mtdoc that is missing or delivers nothing.
#include <chrono>

#include "tests/scenario/scenario_harness.h"

namespace scenario {
namespace {

const std::string RULE_70 = [] {
    std::string rule;
    for (int i = 0; i < 70; ++i) {
        rule += "\u2550";  // character 205
    }
    return rule;
}();

const std::vector<std::string> WELCOME_ROWS = {
    "",
    std::string(26, ' ') + "MT.DOC Preparation Program",
    "",
    "",
    "",
    "This program Unarchives your tutorial document.  It then asks if you want",
    "to Print that information out.  Simply follow thin instructions given on",
    "the screen.",
    "",
    "Pressing ^C at any time will abort this program.",
    "Strike a key when ready . . .",
};

const std::vector<std::string> MEDIUM_ROWS = {
    "                      MT.DOC Preparation Program",
    "",
    "",
    "Do you want to send the documentation to a Hard disk or a Floppy disk?",
    "",
    "                       Press  H  or  F",
    "",
    "",
    "             Your choice:",
};

const std::vector<std::string> HARD_DISK_ROWS = {
    RULE_70,
    "",
    "",
    "Type the Drive PATH where you want the documentation stored.",
    "",
    "    DO NOT type the trailing Backslash (\\).",
    "",
    "    EXAMPLE:",
    "        C:\\GRADES",
    "",
    "Type the Destination PATH ...",
};

const std::vector<std::string> FLOPPY_ROWS = {
    RULE_70, "",
    "",      "Type the Drive Letter where you want the documentation stored.",
    "",      "    DO NOT type a Colon.",
    "",      "Type the Letter of the Destination Drive ...",
};

const std::vector<std::string> PRINT_ROWS = {
    RULE_70,
    "",
    "",
    "Do you want to print out the TUTORIAL at this time?",
    "It takes about 20 pages of paper.",
    "",
    "Press   Y   or   N",
    "",
    "Your Choice:",
};

// A line of the screen as rows of 80 columns.
std::vector<std::string> wrapped(const std::string& line) {
    std::vector<std::string> rows;
    for (size_t at = 0; at == 0 || at < line.size(); at += 80) {
        rows.push_back(line.substr(at, 80));
    }
    return rows;
}

std::vector<std::string> hard_disk_failed_rows(const std::string& destination) {
    std::vector<std::string> rows = wrapped("Unable to unarchive MT.DOC to " + destination +
                                            "\\.  Please check to see if this");
    rows.push_back("directory exists and if you have enough space for the file.");
    rows.push_back("Strike a key when ready . . .");
    return rows;
}

std::vector<std::string> floppy_failed_rows(const std::string& destination) {
    return {
        "Unable to unarchive MT.DOC to DRIVE " + destination + ":.  Please check if your",
        "disk has enough space or if it is properly formatted and try again.",
        "Strike a key when ready . . .",
    };
}

// The print question ends the screen: its block fills the last rows.
void expect_print_question(const Screen& screen) {
    expect_rows(screen, 25 - static_cast<int>(PRINT_ROWS.size()) + 1, PRINT_ROWS);
    EXPECT_EQ(screen.cursor_row, 25);
    EXPECT_EQ(screen.cursor_column, 14);
}

// Where the program ends: a cleared screen; STEPS.COM then shows that the
// current drive and directory are as they were.
void expect_finish(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const Screen& end = outcome.last();
    EXPECT_EQ(end.row(1), "current A:\\") << end.text();
    for (int row = 2; row <= 25; ++row) {
        EXPECT_EQ(end.row(row), "") << end.text();
    }
}

class Tutorkit : public KitDrivesTest {
  protected:
    void SetUp() override {
        KitDrivesTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        document = read_host_file(sample_file("MT.DOC"));
        ASSERT_FALSE(document.empty());
    }

    // TUTORKIT started from A:\ under STEPS.COM, after the steps given. The
    // command interpreter is STEPS.COM too, which records in C:\COMSPEC.RAN
    // any command line that reaches it.
    Outcome run(const std::string& keys, std::vector<std::string> before = {},
                const std::string& path = "") {
        before.push_back("run:TUTORKIT");
        before.push_back("show");
        std::vector<std::string> environment = {"COMSPEC=T:\\STEPS.COM"};
        if (!path.empty()) {
            environment.push_back("PATH=" + path);
        }
        return drives.run(std::string(1, TOOLS_DRIVE) + ":STEPS",
                          {keys, "A:\\", before, environment});
    }

    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_FALSE(drives.exists('C', "COMSPEC.RAN"))
                << "the command interpreter got: " << drives.read('C', "COMSPEC.RAN");
        }
    }

    std::string document;
};

TEST_F(Tutorkit, HardDiskPathWithDriveAndNoPrinting) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    const Outcome outcome = run("xH\rC:\\DOCS\rN\r");
    expect_finish(outcome);
    ASSERT_EQ(outcome.screens.size(), 5u);
    expect_rows(outcome.screens[0], 1, WELCOME_ROWS);
    EXPECT_EQ(outcome.screens[0].cursor_row, 12);
    expect_rows(outcome.screens[1], 1, MEDIUM_ROWS);
    EXPECT_EQ(outcome.screens[1].cursor_row, 9);
    EXPECT_EQ(outcome.screens[1].cursor_column, 27);
    EXPECT_EQ(outcome.screens[2].row(9), "             Your choice: H");
    expect_rows(outcome.screens[2], 10, HARD_DISK_ROWS);
    EXPECT_EQ(outcome.screens[2].cursor_row, 20);
    EXPECT_EQ(outcome.screens[2].cursor_column, 32);
    expect_print_question(outcome.screens[3]);

    EXPECT_EQ(drives.read('C', "DOCS\\MT.DOC"), document);
    EXPECT_TRUE(outcome.printed.empty());
}

TEST_F(Tutorkit, HardDiskPathWithoutDriveIsOnTheCurrentDrive) {
    drives.write('A', "DOCS\\KEEP.TXT", "");
    const Outcome outcome = run("xh\r\\DOCS\rn\r");
    expect_finish(outcome);
    EXPECT_EQ(drives.read('A', "DOCS\\MT.DOC"), document);
    EXPECT_TRUE(drives.entries('C').empty());
}

TEST_F(Tutorkit, EmptyHardDiskAnswerIsTheRootOfTheCurrentDrive) {
    const Outcome outcome = run("xH\r\rY\r ");
    expect_finish(outcome);
    EXPECT_EQ(drives.read('A', "MT.DOC"), document);
    EXPECT_EQ(outcome.printed, document);
}

TEST_F(Tutorkit, PrintingFromAHardDiskDirectory) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    const Outcome outcome = run("xH\rC:\\DOCS\ry\r ");
    expect_finish(outcome);
    ASSERT_EQ(outcome.screens.size(), 6u);
    expect_rows(outcome.screens[4], 1,
                {"TURN ON YOUR PRINTER AND", "Strike a key when ready . . .", ""});
    // The document byte for byte, nothing before or after it.
    EXPECT_EQ(outcome.printed, document);
}

// A print command that takes the document, complains and never ends: after
// the printer's timeout (handed from dosrun's environment to the program
// under STEPS) DOS's not-ready error asks; Ignore gives the command up and
// the preparer goes on to its end. The complaint reaches dosrun's standard
// error, never the screen.
TEST_F(Tutorkit, APrintCommandThatHangsIsNotReadyAndIgnoreGoesOn) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    const fs::path script = fs::path(::testing::TempDir()) / "tutorkit-hanging-printer.sh";
    harness::write_host_file(script,
                             "#!/bin/sh\ncat >/dev/null\necho paper out >&2\nexec sleep 30\n");
    fs::permissions(script, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome =
        drives.run(std::string(1, TOOLS_DRIVE) + ":STEPS", {"xH\rC:\\DOCS\ry\r i",
                                                            "A:\\",
                                                            {"run:TUTORKIT", "show"},
                                                            {"COMSPEC=T:\\STEPS.COM"},
                                                            "",
                                                            script.string(),
                                                            {"TALLYMARK_PRINTER_TIMEOUT=0.5"}});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              10.0);
    expect_finish(outcome);
    ASSERT_GE(outcome.screens.size(), 2u);
    const Screen& question = outcome.screens[outcome.screens.size() - 2];  // at the answer
    EXPECT_TRUE(question.contains("Not ready error writing device PRN")) << question.text();
    EXPECT_FALSE(question.contains("paper out")) << question.text();
    EXPECT_NE(outcome.errors.find("paper out\n"), std::string::npos) << outcome.errors;
    fs::remove(script);
}

TEST_F(Tutorkit, MissingDirectoryGivesTheHardDiskFailureScreen) {
    const Outcome outcome = run("xH\rC:\\NOPE\r ");
    expect_finish(outcome);
    ASSERT_EQ(outcome.screens.size(), 5u);
    expect_rows(outcome.screens[3], 1, hard_disk_failed_rows("C:\\NOPE"));
    EXPECT_FALSE(drives.exists('C', "NOPE\\MT.DOC"));
}

TEST_F(Tutorkit, HardDiskPathsThatCannotNameADestinationAreNotUnpackedTo) {
    // Directories those answers would reach if mtdoc got them.
    const std::string deep = "C:\\" + std::string(8, 'A') + "\\" + std::string(8, 'B') + "\\" +
                             std::string(8, 'C') + "\\" + std::string(8, 'D') + "\\" +
                             std::string(8, 'E') + "\\" + std::string(8, 'F');
    ASSERT_EQ(deep.size() + 7, 63u);  // with "\mt.doc": the longest DOS path
    drives.write('C', deep.substr(3) + "\\KEEP.TXT", "");
    drives.write('C', "MY\\KEEP.TXT", "");

    struct Case {
        std::string answer;
        std::string would_reach;
    };
    // One character too long (a ninth F, which DOS would cut off), and a
    // blank that would split mtdoc's argument.
    for (const Case& c : {Case{deep + "F", deep}, Case{"C:\\MY DOCS", "C:\\MY"}}) {
        SCOPED_TRACE(c.answer);
        const Outcome outcome = run("xH\r" + c.answer + "\r ");
        expect_finish(outcome);
        ASSERT_GE(outcome.screens.size(), 2u);
        expect_rows(at_last_read(outcome), 1, hard_disk_failed_rows(c.answer));
        EXPECT_FALSE(drives.exists('C', c.would_reach.substr(3) + "\\MT.DOC"));
    }

    // The longest path that fits is unpacked to.
    const Outcome outcome = run("xH\r" + deep + "\rN\r");
    expect_finish(outcome);
    EXPECT_EQ(drives.read('C', deep.substr(3) + "\\MT.DOC"), document);
}

TEST_F(Tutorkit, FloppyAndPrinting) {
    const Outcome outcome = run("xF\rB\r Y\r ");
    expect_finish(outcome);
    ASSERT_EQ(outcome.screens.size(), 7u);
    const Screen& floppy = outcome.screens[2];
    EXPECT_EQ(floppy.row(9), "             Your choice: F");
    expect_rows(floppy, 10, FLOPPY_ROWS);
    EXPECT_EQ(floppy.cursor_row, 17);
    EXPECT_EQ(floppy.cursor_column, 47);

    const Screen& place = outcome.screens[3];
    const int line = place.find("Place a formatted floppy disk in drive B: and");
    ASSERT_NE(line, 0) << place.text();
    EXPECT_EQ(place.row(line + 1), "Strike a key when ready . . .");
    expect_print_question(outcome.screens[4]);

    EXPECT_EQ(drives.read('B', "MT.DOC"), document);
    EXPECT_EQ(outcome.printed, document);
}

TEST_F(Tutorkit, AnExtendedKeyAtAPauseLeavesNothingForTheNextAnswer) {
    // Arrows (0, then a scan code) at the welcome pause and at the pause
    // before unpacking.
    const Outcome outcome = run(std::string("\0K", 2) + "F\rB\r" + std::string("\0P", 2) + "N\r");
    expect_finish(outcome);
    // A snapshot at each keyboard read: an extended key is read whole.
    ASSERT_EQ(outcome.screens.size(), 6u);
    EXPECT_EQ(outcome.screens[2].row(9), "             Your choice: F");
    expect_print_question(outcome.screens[4]);
    EXPECT_EQ(drives.read('B', "MT.DOC"), document);
    EXPECT_EQ(outcome.printed, "");
}

TEST_F(Tutorkit, FloppyPrintsTheDocumentWhereItWasUnpacked) {
    // Drive B:'s current directory is \SUB when TUTORKIT starts; an older
    // MT.DOC lies in its root.
    drives.write('B', "SUB\\KEEP.TXT", "");
    drives.write('B', "MT.DOC", "an older document");
    const Outcome outcome = run("xf\rb\r y\r ", {"cd:B:\\SUB"});
    expect_finish(outcome);
    EXPECT_EQ(drives.read('B', "SUB\\MT.DOC"), document);
    EXPECT_EQ(drives.read('B', "MT.DOC"), "an older document");
    EXPECT_EQ(outcome.printed, document);
}

TEST_F(Tutorkit, FloppyAnswersThatAreNotOneLetterGiveTheFailureScreen) {
    // A letter typed with its colon shows two colons.
    for (const std::string& answer : {std::string("B:"), std::string(""), std::string("BC"),
                                      std::string(" B"), std::string("1")}) {
        SCOPED_TRACE(answer);
        const Outcome outcome = run("xF\r" + answer + "\r  ");
        expect_finish(outcome);
        ASSERT_EQ(outcome.screens.size(), 6u);
        EXPECT_TRUE(outcome.screens[3].contains("Place a formatted floppy disk in drive " + answer +
                                                ": and"));
        expect_rows(outcome.screens[4], 1, floppy_failed_rows(answer));
        EXPECT_TRUE(drives.entries('B').empty());
        EXPECT_FALSE(drives.exists('A', "MT.DOC"));
    }
}

TEST_F(Tutorkit, WrongMediumAnswersRedrawTheQuestion) {
    const std::vector<std::string> wrong = {"hard", " h", "h ", "", "x", "HF"};
    std::string keys = "x";
    for (const std::string& answer : wrong) {
        keys += answer + "\r";
    }
    keys += "h\r\rn\r";
    const Outcome outcome = run(keys);
    expect_finish(outcome);
    ASSERT_EQ(outcome.screens.size(), wrong.size() + 5);
    for (size_t i = 1; i <= wrong.size() + 1; ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i + 1));
        expect_rows(outcome.screens[i], 1, MEDIUM_ROWS);
        for (int row = 10; row <= 25; ++row) {
            EXPECT_EQ(outcome.screens[i].row(row), "");
        }
    }
}

TEST_F(Tutorkit, WrongPrintAnswersWriteTheQuestionAgainBelow) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    const Outcome outcome = run("xH\rC:\\DOCS\r\ryes\rN\r");
    expect_finish(outcome);
    ASSERT_EQ(outcome.screens.size(), 7u);
    // Not cleared: the block stands once more below the one before, with the
    // refused answer still on its line.
    const Screen& again = outcome.screens[4];
    expect_print_question(again);
    EXPECT_EQ(again.row(25 - 9), "Your Choice:") << again.text();
    const Screen& third = outcome.screens[5];
    expect_print_question(third);
    EXPECT_EQ(third.row(25 - 9), "Your Choice: yes") << third.text();
    EXPECT_TRUE(outcome.printed.empty());
}

TEST_F(Tutorkit, MissingMtdocGivesOnlyTheFailureScreen) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    drives.remove('A', "MTDOC.COM");
    drives.write('A', "MTDOC.COM\\KEEP.TXT", "a directory, not a program");
    for (const std::string& keys : {std::string("xH\rC:\\DOCS\r "), std::string("xF\rB\r  ")}) {
        SCOPED_TRACE(keys);
        const Outcome outcome = run(keys);
        expect_finish(outcome);
        const Screen& failed = at_last_read(outcome);
        if (keys[1] == 'H') {
            expect_rows(failed, 1, hard_disk_failed_rows("C:\\DOCS"));
        } else {
            expect_rows(failed, 1, floppy_failed_rows("B"));
        }
        for (int row = 4; row <= 25; ++row) {
            EXPECT_EQ(failed.row(row), "") << failed.text();
        }
        EXPECT_EQ(drives.files('C', "DOCS"), std::vector<std::string>{"KEEP.TXT"});
        EXPECT_TRUE(drives.entries('B').empty());
    }
}

// An MTDOC.COM that is there but cannot be loaded is the one mtdoc found:
// nothing else is started, neither another MTDOC.COM along PATH nor the
// command interpreter (which the fixture's clean-up checks), and the failure
// screen follows.
TEST_F(Tutorkit, AnMtdocThatCannotBeLoadedStartsNothingElse) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    drives.remove('A', "MTDOC.COM");
    drives.write('A', "MTDOC.COM", "This is not a program.\r\n");
    fs::create_directories(drives.host('C', "BIN"));
    drives.replace('C', "BIN\\MTDOC.COM", disk_file("MTDOC.COM"));
    const Outcome outcome = run("xH\rC:\\DOCS\r ", {}, "C:\\BIN");
    expect_finish(outcome);
    expect_rows(at_last_read(outcome), 1, hard_disk_failed_rows("C:\\DOCS"));
    EXPECT_EQ(drives.files('C', "DOCS"), std::vector<std::string>{"KEEP.TXT"});
}

// Without an MTDOC.COM in the current directory, the one along PATH is
// found and run, as DOS finds programs.
TEST_F(Tutorkit, MtdocIsFoundAlongThePath) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    fs::create_directories(drives.host('C', "BIN"));
    drives.replace('C', "BIN\\MTDOC.COM", disk_file("MTDOC.COM"));
    drives.remove('A', "MTDOC.COM");
    const Outcome outcome = run("xH\rC:\\DOCS\rn\r", {}, "Z:\\;C:\\BIN");
    expect_finish(outcome);
    EXPECT_EQ(drives.read('C', "DOCS\\MT.DOC"), document);
}

TEST_F(Tutorkit, MtdocDeliveringNothingGivesTheFailureScreen) {
    drives.write('C', "DOCS\\KEEP.TXT", "");
    drives.replace('A', "MTDOC.COM", built_program("UNPACK.COM"));
    Outcome outcome = run("xH\rC:\\DOCS\r ");
    expect_finish(outcome);
    expect_rows(at_last_read(outcome), 1, hard_disk_failed_rows("C:\\DOCS"));
    outcome = run("xF\rB\r  ");
    expect_finish(outcome);
    expect_rows(at_last_read(outcome), 1, floppy_failed_rows("B"));
    EXPECT_TRUE(drives.entries('B').empty());
}

}  // namespace
}  // namespace scenario
