// Bad answers at every prompt of the installer and of TUTORKIT: one table of
// rows per prompt family. Each row is typed after the keys that bring the
// program to the prompt; the row names its outcome, and every mounted drive
// (Z: and T: included) is listed before and after the run: only the places
// the row names may differ.
#include "tests/robustness/robustness_harness.h"

namespace robustness {
namespace {

enum class Ends {
    ASKED_AGAIN,     // the same question drawn again; the keys run out there
    NEXT_QUESTION,   // the answer was taken; the keys run out at the next prompt
    ERROR_SCREEN,    // an installer error screen, exit code 0
    FAILURE_SCREEN,  // a TUTORKIT failure screen, then finish, exit code 0
    DONE,            // the installer's done screen, exit code 0
    QUIT,            // the program ended at the prompt, exit code 0
    CTRL_C,          // ended by Ctrl-C: "^C" on the screen, status 130
};

const char* name_of(Ends ends) {
    switch (ends) {
    case Ends::ASKED_AGAIN:
        return "asked again";
    case Ends::NEXT_QUESTION:
        return "next question";
    case Ends::ERROR_SCREEN:
        return "error screen";
    case Ends::FAILURE_SCREEN:
        return "failure screen";
    case Ends::DONE:
        return "done screen";
    case Ends::QUIT:
        return "program ends";
    case Ends::CTRL_C:
        return "ended by Ctrl-C";
    }
    return "?";
}

struct Row {
    std::string name;
    std::string keys;  // typed at the prompt (and after it, for the rows that go on)
    Ends ends;
    std::vector<std::string> may_change = {};  // "C:\GRADES", "B:"; none: nothing
    std::string shows = {};                    // a text the outcome's screen holds
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A prompt family: the program, the keys that bring it to the prompt, how
// many keyboard reads come before it, and how its question and the next
// prompt look.
struct Prompt {
    std::string program;
    std::string before;  // keys typed before the prompt
    size_t reads_before;
    bool (*is_question)(const Screen&);
    bool (*is_next)(const Screen&);
};

const std::string LONG_127(127, 'X');
const std::string LONG_130(130, 'X');
const std::string F1 = std::string(1, '\0') + "\x3B";
const std::string CTRL_C_KEY = "\x03";

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The row above the cursor ends with the "^C" DOS writes when Ctrl-C ends a
// program.
bool ends_with_ctrl_c(const Screen& screen) {
    return screen.cursor_row >= 2 && ends_with(screen.row(screen.cursor_row - 1), "^C");
}

// The longest run of X on a screen's rows, counting across the rows a long
// line wraps onto (what a long answer became).
size_t longest_run_of_x(const Screen& screen) {
    size_t best = 0;
    size_t run = 0;
    for (const std::string& row : screen.rows) {
        for (char c : row) {
            run = c == 'X' ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (row.size() < 80) {
            run = 0;
        }
    }
    return best;
}

void check_row(const Rig& rig, const Prompt& prompt, const Row& row) {
    SCOPED_TRACE(std::string("outcome expected: ") + name_of(row.ends));
    const Listing before = rig.listing();
    const Outcome outcome = rig.run(prompt.program, prompt.before + row.keys);
    const Listing after = rig.listing();
    const std::string all_screens = screens_text(outcome.screens);

    EXPECT_EQ(changes_outside(before, after, MayChange{row.may_change}), "");

    ASSERT_GT(outcome.screens.size(), prompt.reads_before) << all_screens << outcome.errors;
    EXPECT_TRUE(prompt.is_question(outcome.screens[prompt.reads_before]))
        << "the prompt was never reached\n"
        << all_screens;
    const Screen& end = outcome.last();
    switch (row.ends) {
    case Ends::ASKED_AGAIN:
    case Ends::NEXT_QUESTION:
        EXPECT_EQ(outcome.status, 124) << outcome.errors;
        // One read for the answer, one more where the keys ran out, the end.
        ASSERT_EQ(outcome.screens.size(), prompt.reads_before + 3) << all_screens;
        if (row.ends == Ends::ASKED_AGAIN) {
            EXPECT_TRUE(prompt.is_question(scenario::at_last_read(outcome))) << all_screens;
        } else {
            EXPECT_TRUE(prompt.is_next(scenario::at_last_read(outcome))) << all_screens;
        }
        break;
    case Ends::ERROR_SCREEN:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(end.row(1), "                 * * * * * * * * * ERROR * * * * * * * * *")
            << all_screens;
        break;
    case Ends::FAILURE_SCREEN:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_TRUE(scenario::at_last_read(outcome).contains("Unable to unarchive MT.DOC to"))
            << all_screens;
        EXPECT_TRUE(end.blank()) << all_screens;  // finish clears the screen
        break;
    case Ends::DONE:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(end.row(1), "Done . . .") << all_screens;
        break;
    case Ends::QUIT:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(outcome.screens.size(), prompt.reads_before + 2) << all_screens;
        break;
    case Ends::CTRL_C:
        EXPECT_EQ(outcome.status, 130) << outcome.errors;
        EXPECT_TRUE(ends_with_ctrl_c(end)) << all_screens;
        break;
    }
    // Standard error says only that the keys ran out, where the row's keys
    // end at a prompt, and is empty otherwise.
    const bool keys_run_out = row.ends == Ends::ASKED_AGAIN || row.ends == Ends::NEXT_QUESTION;
    EXPECT_EQ(outcome.errors, keys_run_out ? "dosrun: keyboard input ended\n" : "");
    if (!row.shows.empty()) {
        const Screen& shown = row.ends == Ends::FAILURE_SCREEN || row.ends == Ends::ASKED_AGAIN ||
                                      row.ends == Ends::NEXT_QUESTION
                                  ? scenario::at_last_read(outcome)
                                  : end;
        EXPECT_TRUE(shown.contains(row.shows)) << "expected: " << row.shows << "\n" << all_screens;
    }
}

// ---- The installer ------------------------------------------------------------

bool is_menu(const Screen& s) {
    return s.contains("4]  Exit Install Program") && s.cursor_row == 12 && s.cursor_column == 38;
}
bool is_install_disk_question(const Screen& s) {
    return s.contains("Where is the INSTALL DISK?") && s.row(16) == " Install Disk Drive:";
}
bool is_hard_drive_question(const Screen& s) {
    return s.row(12) == " Destination Disk Drive:" && s.row(13).empty();
}
bool is_directory_question(const Screen& s) {
    return s.row(12) == " Destination Disk Drive:   C:" && s.row(25) == "Directory Choice:";
}
bool is_720k_quit_prompt(const Screen& s) {
    return s.contains("To run off a 720K floppy system") && s.cursor_row == 12;
}
bool is_720k_floppy_question(const Screen& s) {
    return s.contains("720K") && s.contains("eg.       B:") && s.cursor_row == 12 &&
           s.cursor_column == 38;
}
bool is_360k_floppy_question(const Screen& s) {
    return s.contains("360K") && s.row(11) == " Destination Disk Drive:";
}
bool is_insert_disk_screen(const Screen& s) {
    return s.contains("Put your newly formatted disk labeled TALLYMARK in DRIVE ") &&
           s.contains("Strike a key when ready . . .");
}
bool is_first_disk_screen(const Screen& s) {
    return s.contains("labeled TALLYMARK STARTUP") && s.contains("Strike a key when ready");
}

class InstallerPrompt : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        REQUIRE_KIT_BUILT();
        rig.install_disk('A');
        rig.empty('B');
        rig.empty('C');
        rig.drives.write('C', "CONFIG.SYS", "the drive's own");
        rig.drives.write('C', "SCHOOL\\KEEP.TXT", "the user's own");
    }
    Rig rig;
};

// Rows shared by every prompt read as a line.
std::vector<Row> line_rows(Ends bad, const std::vector<std::string>& may_change_on_ctrl_c = {}) {
    return {
        {"Empty", "\r", bad},
        {"OnlyBlanks", "   \r", bad},
        {"Long127", LONG_127 + "\r", bad},
        {"LongerThan127", LONG_130 + "\r", bad},
        {"ByteAbove127", "\xE9\r", bad},
        {"ControlByte", "\x01\r", bad},
        {"Tab", "\t\r", bad},
        {"ExtendedKeyAlone", F1 + "\r", bad},
        {"CtrlC", CTRL_C_KEY, Ends::CTRL_C, may_change_on_ctrl_c},
    };
}

std::vector<Row> with(std::vector<Row> rows, const std::vector<Row>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

const Prompt MENU{"A:INSTALL", "", 0, is_menu, is_install_disk_question};

class MenuAnswer : public InstallerPrompt {};
TEST_P(MenuAnswer, HasItsOutcome) {
    check_row(rig, MENU, GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Rows, MenuAnswer,
    ::testing::ValuesIn(with(line_rows(Ends::ASKED_AGAIN),
                             {
                                 {"BlanksAround", " 1 \r", Ends::ASKED_AGAIN},
                                 {"LeadingZero", "01\r", Ends::ASKED_AGAIN},
                                 {"DigitAndByteAbove127", "1\xE9\r", Ends::ASKED_AGAIN},
                                 {"DigitAndControlByte", "1\x01\r", Ends::ASKED_AGAIN},
                                 {"ExtendedKeyIsDropped", F1 + "1\r", Ends::NEXT_QUESTION},
                                 {"LineFeedIsDropped", "1\n\r", Ends::NEXT_QUESTION},
                                 {"EscapeStartsTheLineAgain",
                                  "5\x1B"
                                  "1\r",
                                  Ends::NEXT_QUESTION},
                                 {"BackspaceTakesOneBack", "12\b\r", Ends::NEXT_QUESTION},
                                 {"CtrlCAfterADigit", "1" + CTRL_C_KEY, Ends::CTRL_C},
                                 {"ChoiceFour", "4\r", Ends::QUIT},
                             })),
    [](const auto& info) { return info.param.name; });

const Prompt INSTALL_DISK{"A:INSTALL", "1\r", 1, is_install_disk_question, is_hard_drive_question};

class InstallDiskAnswer : public InstallerPrompt {};
TEST_P(InstallDiskAnswer, HasItsOutcome) {
    check_row(rig, INSTALL_DISK, GetParam());
}

// Wrong forms of a drive answer, each refused and asked again.
std::vector<Row> wrong_drive_forms(char letter) {
    const std::string l(1, letter);
    return {
        {"LetterAlone", l + "\r", Ends::ASKED_AGAIN},
        {"LetterAndBackslash", l + ":\\\r", Ends::ASKED_AGAIN},
        {"TwoLettersAndColon", l + l + ":\r", Ends::ASKED_AGAIN},
        {"DigitAndColon", "1:\r", Ends::ASKED_AGAIN},
        {"TrailingBlank", l + ": \r", Ends::ASKED_AGAIN},
        {"LeadingBlank", " " + l + ":\r", Ends::ASKED_AGAIN},
        {"ByteAbove127AndColon", "\xC1:\r", Ends::ASKED_AGAIN},
        {"ControlByteInside", l + "\x01:\r", Ends::ASKED_AGAIN},
        {"ColonAlone", ":\r", Ends::ASKED_AGAIN},
    };
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstallDiskAnswer,
    ::testing::ValuesIn(
        with(with(line_rows(Ends::ASKED_AGAIN), wrong_drive_forms('A')),
             {
                 {"LowerCaseIsTaken", "a:\r", Ends::NEXT_QUESTION},
                 {"ExtendedKeyIsDropped", F1 + "A:\r", Ends::NEXT_QUESTION},
                 // The install drive is taken as typed and not looked at: a drive
                 // that is not mounted shows when config.sys cannot be copied from
                 // it. The directory is made first; nothing lands in it.
                 {"DriveNotMounted",
                  "Q:\rC:\rGRADES\r",
                  Ends::ERROR_SCREEN,
                  {"C:\\GRADES"},
                  "   Install was not able to create the C:\\GRADES directory as you"},
             })),
    [](const auto& info) { return info.param.name; });

const Prompt HARD_DRIVE{"A:INSTALL", "1\rA:\r", 2, is_hard_drive_question, is_directory_question};

class HardDriveAnswer : public InstallerPrompt {};
TEST_P(HardDriveAnswer, HasItsOutcome) {
    check_row(rig, HARD_DRIVE, GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Rows, HardDriveAnswer,
    ::testing::ValuesIn(
        with(with(line_rows(Ends::ASKED_AGAIN), wrong_drive_forms('C')),
             {
                 {"ExtendedKeyIsDropped", F1 + "C:\r", Ends::NEXT_QUESTION},
                 // Nothing is made anywhere, the install disk least of all.
                 {"DriveNotMounted",
                  "Q:\rGRADES\r",
                  Ends::ERROR_SCREEN,
                  {},
                  "   Install was not able to create the Q:\\GRADES directory as you"},
             })),
    [](const auto& info) { return info.param.name; });

const Prompt DIRECTORY{"A:INSTALL", "1\rA:\rC:\r", 3, is_directory_question, nullptr};

class DirectoryAnswer : public InstallerPrompt {};
TEST_P(DirectoryAnswer, HasItsOutcome) {
    check_row(rig, DIRECTORY, GetParam());
}

// 5 names of 8 and a separator each: "C:\" and these and "\describe.dbf"
// pass DOS's 63 characters by one.
const std::string PATH_OVER_64 = std::string(8, 'A') + "\\" + std::string(8, 'B') + "\\" +
                                 std::string(8, 'C') + "\\" + std::string(8, 'D') + "\\" +
                                 std::string(8, 'E') + "\\ABC";

INSTANTIATE_TEST_SUITE_P(
    Rows, DirectoryAnswer,
    ::testing::ValuesIn(with(
        line_rows(Ends::ASKED_AGAIN),
        {
            {"BlankBefore", " GRADES\r", Ends::ASKED_AGAIN},
            {"BlankAfter", "GRADES \r", Ends::ASKED_AGAIN},
            {"DotDot", "..\r", Ends::ASKED_AGAIN},
            {"DotDotFirst", "..\\GRADES\r", Ends::ASKED_AGAIN},
            {"DotDotInside", "SCHOOL\\..\\..\\GRADES\r", Ends::ASKED_AGAIN},
            {"LeadingBackslash", "\\GRADES\r", Ends::ASKED_AGAIN},
            {"DriveInside", "C:GRADES\r", Ends::ASKED_AGAIN},
            {"OtherDriveAndPath", "A:\\GRADES\r", Ends::ASKED_AGAIN},
            {"NameLongerThan8", "GRADEBOOKS\r", Ends::ASKED_AGAIN},
            {"ExtensionLongerThan3", "GRADES.LONG\r", Ends::ASKED_AGAIN},
            {"PathOver64", PATH_OVER_64 + "\r", Ends::ASKED_AGAIN},
            {"JoinedOver127", std::string(125, 'A') + "\r", Ends::ASKED_AGAIN},
            {"ByteAbove127InName", "GRADES\xE9\r", Ends::ASKED_AGAIN},
            {"ControlByteInName",
             "GRA\x01"
             "DES\r",
             Ends::ASKED_AGAIN},
            {"Wildcard", "GRADE*\r", Ends::ASKED_AGAIN},
            // A trailing backslash is an error screen, not a question asked
            // again: the screen's first advice is to leave it off. Nothing
            // is made.
            {"TrailingBackslash",
             "GRADES\\\r",
             Ends::ERROR_SCREEN,
             {},
             "   Install was not able to create the C:\\GRADES\\ directory as you"},
            // A parent that does not exist: the error screen; the command
            // interpreter's cd\ leaves C: in its root.
            {"MissingParent",
             "NOPE\\GRADES\r",
             Ends::ERROR_SCREEN,
             {},
             "   Install was not able to create the C:\\NOPE\\GRADES directory as you"},
            {"ExtendedKeyIsDropped", F1 + "GRADES\r", Ends::DONE, {"C:\\GRADES"}},
            {"InsideAnExistingDirectory", "SCHOOL\\GRADES\r", Ends::DONE, {"C:\\SCHOOL\\GRADES"}},
        })),
    [](const auto& info) { return info.param.name; });

const Prompt QUIT_720K{"A:INSTALL", "2\rA:\r", 2, is_720k_quit_prompt, is_720k_floppy_question};

class QuitPromptKey : public InstallerPrompt {};
TEST_P(QuitPromptKey, HasItsOutcome) {
    check_row(rig, QUIT_720K, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Rows, QuitPromptKey,
                         ::testing::Values(Row{"CtrlC", CTRL_C_KEY, Ends::CTRL_C},
                                           Row{"ExtendedKeyGoesOn", F1, Ends::NEXT_QUESTION},
                                           Row{"ByteAbove127GoesOn", "\xE9", Ends::NEXT_QUESTION},
                                           Row{"ControlByteGoesOn", "\x01", Ends::NEXT_QUESTION},
                                           Row{"EnterGoesOn", "\r", Ends::NEXT_QUESTION},
                                           Row{"QEnds", "Q", Ends::QUIT}),
                         [](const auto& info) { return info.param.name; });

const Prompt FLOPPY_720K{"A:INSTALL", "2\rA:\rx", 3, is_720k_floppy_question,
                         is_insert_disk_screen};

class OneDiskFloppyAnswer : public InstallerPrompt {};
TEST_P(OneDiskFloppyAnswer, HasItsOutcome) {
    check_row(rig, FLOPPY_720K, GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Rows, OneDiskFloppyAnswer,
    ::testing::ValuesIn(with(with(line_rows(Ends::ASKED_AGAIN), wrong_drive_forms('B')),
                             {
                                 {"ExtendedKeyIsDropped", F1 + "B:\r", Ends::NEXT_QUESTION},
                                 // Nothing is copied or unpacked, the install disk least of all.
                                 {"DriveNotMounted",
                                  "Q:\r\r",
                                  Ends::ERROR_SCREEN,
                                  {},
                                  "   Install was not able to copy to drive Q:: as you requested."},
                                 {"CtrlCAtTheInsertDiskPause", "B:\r" + CTRL_C_KEY, Ends::CTRL_C},
                             })),
    [](const auto& info) { return info.param.name; });

const Prompt FLOPPY_360K{"A:INSTALL", "3\rxA:\r", 3, is_360k_floppy_question, is_first_disk_screen};

class TwoDiskFloppyAnswer : public InstallerPrompt {};
TEST_P(TwoDiskFloppyAnswer, HasItsOutcome) {
    check_row(rig, FLOPPY_360K, GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Rows, TwoDiskFloppyAnswer,
    ::testing::ValuesIn(with(with(line_rows(Ends::ASKED_AGAIN), wrong_drive_forms('B')),
                             {
                                 {"ExtendedKeyIsDropped", F1 + "B:\r", Ends::NEXT_QUESTION},
                                 {"DriveNotMounted",
                                  "Q:\r\r",
                                  Ends::ERROR_SCREEN,
                                  {},
                                  "   Install was not able to copy to drive Q:: as you requested."},
                                 {"CtrlCAtTheFirstDiskPause", "B:\r" + CTRL_C_KEY, Ends::CTRL_C},
                                 // The STARTUP disk was filled; Ctrl-C at the pause for the
                                 // CONTROL disk ends the program there.
                                 {"CtrlCAtTheSecondDiskPause",
                                  "B:\r\r" + CTRL_C_KEY,
                                  Ends::CTRL_C,
                                  {"B:"},
                                  "labeled TALLYMARK CONTROL in DRIVE B:"},
                             })),
    [](const auto& info) { return info.param.name; });

// ---- TUTORKIT -------------------------------------------------------------------

bool is_welcome(const Screen& s) {
    return s.contains("Pressing ^C at any time will abort this program.") &&
           s.contains("Strike a key when ready");
}
bool is_medium_question(const Screen& s) {
    return s.row(9) == "             Your choice:" && s.row(10).empty();
}
bool is_floppy_letter_question(const Screen& s) {
    return s.contains("Type the Letter of the Destination Drive ...") &&
           !s.contains("Place a formatted floppy disk");
}
bool is_hard_disk_path_question(const Screen& s) {
    return s.contains("Type the Destination PATH ...") && s.cursor_row == 20;
}
bool is_print_question(const Screen& s) {
    return s.contains("Do you want to print out the TUTORIAL at this time?") &&
           ends_with(s.row(s.cursor_row), "Your Choice:");
}
bool is_place_floppy_pause(const Screen& s) {
    return s.contains("Place a formatted floppy disk in drive ");
}
bool is_printer_pause(const Screen& s) {
    return s.row(1) == "TURN ON YOUR PRINTER AND";
}

class TutorkitPrompt : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        REQUIRE_KIT_BUILT();
        rig.install_disk('A');
        rig.empty('B');
        rig.empty('C');
        rig.drives.write('C', "DOCS\\KEEP.TXT", "the user's own");
        rig.drives.write('C', "MT.DOC", "the root's own");
    }
    Rig rig;
};

const Prompt WELCOME{"A:TUTORKIT", "", 0, is_welcome, is_medium_question};

class WelcomeKey : public TutorkitPrompt {};
TEST_P(WelcomeKey, HasItsOutcome) {
    check_row(rig, WELCOME, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Rows, WelcomeKey,
                         ::testing::Values(Row{"CtrlC", CTRL_C_KEY, Ends::CTRL_C},
                                           // The pause takes both of its bytes.
                                           Row{"ExtendedKeyGoesOn", F1, Ends::NEXT_QUESTION},
                                           Row{"ByteAbove127GoesOn", "\xE9", Ends::NEXT_QUESTION}),
                         [](const auto& info) { return info.param.name; });

const Prompt MEDIUM{"A:TUTORKIT", "\r", 1, is_medium_question, is_hard_disk_path_question};

class MediumAnswer : public TutorkitPrompt {};
TEST_P(MediumAnswer, HasItsOutcome) {
    check_row(rig, MEDIUM, GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Rows, MediumAnswer,
    ::testing::ValuesIn(with(line_rows(Ends::ASKED_AGAIN),
                             {
                                 {"BlanksAround", " h \r", Ends::ASKED_AGAIN},
                                 {"Word", "hard\r", Ends::ASKED_AGAIN},
                                 {"LetterAndByteAbove127", "h\xE9\r", Ends::ASKED_AGAIN},
                                 {"ExtendedKeyIsDropped", F1 + "h\r", Ends::NEXT_QUESTION},
                             })),
    [](const auto& info) { return info.param.name; });

const Prompt FLOPPY_LETTER{"A:TUTORKIT", "\rf\r", 2, is_floppy_letter_question,
                           is_place_floppy_pause};

class FloppyLetterAnswer : public TutorkitPrompt {};
TEST_P(FloppyLetterAnswer, HasItsOutcome) {
    check_row(rig, FLOPPY_LETTER, GetParam());
}

// The failure rows go through the two pauses (the floppy, the failure
// screen).
// shown: the answer as the failure screen shows it; "-" when the line is too
// long to find on one row, or holds a glyph.
Row floppy_failure(const std::string& name, const std::string& answer, const std::string& shown) {
    return {name,
            answer + "\r\r\r",
            Ends::FAILURE_SCREEN,
            {},
            shown == "-"
                ? ""
                : "Unable to unarchive MT.DOC to DRIVE " + shown + ":.  Please check if your"};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FloppyLetterAnswer,
    ::testing::Values(floppy_failure("Empty", "", ""), floppy_failure("OnlyBlanks", "   ", "   "),
                      floppy_failure("LetterAndColon", "B:", "B:"),
                      floppy_failure("TwoLetters", "BB", "BB"), floppy_failure("Digit", "1", "1"),
                      floppy_failure("TrailingBlank", "B ", "B "),
                      floppy_failure("LetterAndBackslash", "B\\", "B\\"),
                      floppy_failure("ControlByte", "\x01", "-"),
                      floppy_failure("Long127", LONG_127, "-"),
                      floppy_failure("LongerThan127", LONG_130, "-"),
                      // mtdoc is run and cannot write to a drive that is not
                      // mounted.
                      floppy_failure("DriveNotMounted", "Q", "Q"),
                      Row{"ExtendedKeyIsDropped", F1 + "B\r", Ends::NEXT_QUESTION},
                      Row{"CtrlC", CTRL_C_KEY, Ends::CTRL_C},
                      Row{"CtrlCAtThePause", "B\r" + CTRL_C_KEY, Ends::CTRL_C}),
    [](const auto& info) { return info.param.name; });

const Prompt HARD_DISK_PATH{"A:TUTORKIT", "\rh\r", 2, is_hard_disk_path_question,
                            is_print_question};

class HardDiskPathAnswer : public TutorkitPrompt {};
TEST_P(HardDiskPathAnswer, HasItsOutcome) {
    check_row(rig, HARD_DISK_PATH, GetParam());
}

Row path_failure(const std::string& name, const std::string& answer, const std::string& shown) {
    return {name,
            answer + "\r\r",
            Ends::FAILURE_SCREEN,
            {},
            shown == "-"
                ? ""
                : "Unable to unarchive MT.DOC to " + shown + "\\.  Please check to see if this"};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HardDiskPathAnswer,
    ::testing::Values(
        path_failure("BlankBefore", " C:\\DOCS", " C:\\DOCS"),
        path_failure("BlankAfter", "C:\\DOCS ", "C:\\DOCS "),
        path_failure("BlankInside", "C:\\MY DOCS", "C:\\MY DOCS"),
        path_failure("OnlyBlanks", "   ", "   "),
        path_failure("DriveInside", "C:\\DOCS\\B:", "C:\\DOCS\\B:"),
        path_failure("DriveNotMounted", "Q:\\DOCS", "Q:\\DOCS"),
        path_failure("MissingDirectory", "C:\\NOPE", "C:\\NOPE"),
        // Names past 8.3 are cut as DOS cuts them: C:\DOCUMENT, not there.
        path_failure("NameLongerThan8", "C:\\DOCUMENTS", "C:\\DOCUMENTS"),
        // From the install disk's root, where TUTORKIT was started: no DOCS.
        path_failure("LeadingBackslashIsTheCurrentDrive", "\\DOCS", "\\DOCS"),
        path_failure("PathOver64", "C:\\" + PATH_OVER_64, "-"),
        path_failure("ByteAbove127", "C:\\DOCS\xE9", "-"),
        path_failure("ControlByte",
                     "C:\\DO\x01"
                     "CS",
                     "-"),
        path_failure("Long127", LONG_127, "-"), path_failure("LongerThan127", LONG_130, "-"),
        // ".." stays on the drive: above the root is the root, where C:'s own
        // MT.DOC is replaced, as that is where the answer leads.
        Row{"DotDotAboveTheRoot", "C:\\..\\..\r", Ends::NEXT_QUESTION, {"C:\\MT.DOC"}},
        Row{"DotDotInside", "C:\\DOCS\\..\\DOCS\r", Ends::NEXT_QUESTION, {"C:\\DOCS"}},
        // A trailing backslash doubles the one mtdoc is given; DOS takes
        // the two as one.
        Row{"TrailingBackslash", "C:\\DOCS\\\r", Ends::NEXT_QUESTION, {"C:\\DOCS"}},
        // The empty answer is the root of the current drive, the install
        // disk's: MT.DOC is unpacked there.
        Row{"EmptyIsTheRootOfTheCurrentDrive", "\r", Ends::NEXT_QUESTION, {"A:\\MT.DOC"}},
        Row{"ExtendedKeyIsDropped", F1 + "C:\\DOCS\r", Ends::NEXT_QUESTION, {"C:\\DOCS"}},
        Row{"CtrlC", CTRL_C_KEY, Ends::CTRL_C},
        Row{"CtrlCAtTheFailurePause", "C:\\NOPE\r" + CTRL_C_KEY, Ends::CTRL_C}),
    [](const auto& info) { return info.param.name; });

const Prompt PRINT{"A:TUTORKIT", "\rh\rC:\\DOCS\r", 3, is_print_question, is_printer_pause};

class PrintAnswer : public TutorkitPrompt {};
TEST_P(PrintAnswer, HasItsOutcome) {
    check_row(rig, PRINT, GetParam());
}

// Every print row runs mtdoc into C:\DOCS first.
std::vector<Row> into_docs(std::vector<Row> rows) {
    for (Row& row : rows) {
        row.may_change.push_back("C:\\DOCS");
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, PrintAnswer,
                         ::testing::ValuesIn(into_docs(
                             with(line_rows(Ends::ASKED_AGAIN),
                                  {
                                      {"BlanksAround", " y \r", Ends::ASKED_AGAIN},
                                      {"Word", "yes\r", Ends::ASKED_AGAIN},
                                      {"LetterAndControlByte", "y\x01\r", Ends::ASKED_AGAIN},
                                      {"ExtendedKeyIsDropped", F1 + "y\r", Ends::NEXT_QUESTION},
                                      {"CtrlCAtThePrinterPause", "y\r" + CTRL_C_KEY, Ends::CTRL_C},
                                  }))),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace robustness

namespace robustness {
namespace {

// Line input takes 127 characters and refuses the rest with the bell: the
// answer TUTORKIT shows back is the first 127 of the 130 typed.
TEST_F(TutorkitPrompt, LineInputKeepsTheFirst127Characters) {
    for (const std::string& branch : {std::string("f"), std::string("h")}) {
        SCOPED_TRACE(branch);
        const std::string pauses = branch == "f" ? "\r\r" : "\r";
        const Outcome outcome =
            rig.run("A:TUTORKIT", "\r" + branch + "\r" + LONG_130 + "\r" + pauses);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        const Screen& failure = scenario::at_last_read(outcome);
        EXPECT_TRUE(failure.contains("Unable to unarchive MT.DOC to")) << failure.text();
        EXPECT_EQ(longest_run_of_x(failure), 127u) << failure.text();
    }
}

}  // namespace
}  // namespace robustness
