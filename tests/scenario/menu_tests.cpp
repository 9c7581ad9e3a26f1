// The installer's menu and the screens its procedures share: the
// install-disk question in both variants and the quit prompt in both.
#include "tests/scenario/scenario_harness.h"

namespace scenario {
namespace {

const std::vector<std::string> MENU_TITLE = {
    "                        LECTERNCRAFT TALLYMARK",
    "                            Version 4.01",
    "",
    "                      Automatic Install Program",
    "",
};

const std::vector<std::string> PLAIN_TITLE = {
    "                        LECTERNCRAFT TALLYMARK",
    "                            Version 4.0",
    "",
    "                      Automatic Install Program",
    "",
};

const std::vector<std::string> MENU_LINES = {
    "",
    "        1]  Install to a Hard Disk",
    "        2]  Install to a 3.5\" or High Density Floppy",
    "        3]  Install to a 360K Floppy Disk",
    "        4]  Exit Install Program",
    "",
    "",
};

std::vector<std::string> install_disk_rows(const std::string& heading) {
    return {
        "",
        heading,
        "",
        "",
        "Which floppy drive is this INSTALL DISK on?",
        "    Type the drive letter followed by a colon (:)",
        "",
        "           eg.   A:",
        "",
        "",
        " Install Disk Drive:",
    };
}

void expect_menu(const Screen& screen) {
    expect_rows(screen, 1, MENU_TITLE);
    expect_rows(screen, 6, MENU_LINES);
    for (int row = 13; row <= 25; ++row) {
        EXPECT_EQ(screen.row(row), "") << screen.text();
    }
    EXPECT_EQ(screen.cursor_row, 12);
    EXPECT_EQ(screen.cursor_column, 38);
}

void expect_install_disk_question(const Screen& screen, bool two_disk) {
    if (two_disk) {
        expect_rows(screen, 1, MENU_TITLE);
        expect_rows(screen, 6,
                    install_disk_rows("                      Where is the INSTALL DISK?"));
    } else {
        expect_rows(screen, 1, PLAIN_TITLE);
        expect_rows(screen, 6,
                    install_disk_rows("                     Where is the INSTALL DISK?"));
    }
    EXPECT_EQ(screen.cursor_row, 16);
    EXPECT_EQ(screen.cursor_column, 24);
}

void expect_quit_prompt(const Screen& screen, bool k360) {
    if (k360) {
        expect_rows(screen, 1, MENU_TITLE);
        expect_rows(screen, 6,
                    {
                        "   To run off a 360K floppy system, you will need TWO newly formatted",
                        "   program disks.  Please make sure that neither is a SYSTEM disk.   If",
                        "   you do not have these two disks prepared, press Q to quit this "
                        "program.",
                        "   If you are ready to go, press any other key.",
                    });
    } else {
        expect_rows(screen, 1, PLAIN_TITLE);
        expect_rows(screen, 6,
                    {
                        "   To run off a 720K floppy system, you will need one newly formatted",
                        "   floppy disk.  This disk should NOT be a SYSTEM disk.  If you do",
                        "   not have this disks prepared, press  Q  to quit this program.  If",
                        "   you are ready to go, press any other key.",
                    });
    }
    expect_rows(screen, 10, {"", "          Press  Q  to quit, any other key to continue.", ""});
    EXPECT_EQ(screen.cursor_row, 12);
    EXPECT_EQ(screen.cursor_column, 38);
}

class InstallerScreens : public KitDrivesTest {
  protected:
    Outcome run(const std::string& keys) { return drives.run("A:INSTALL", {keys, "", {}, {}}); }
};

TEST_F(InstallerScreens, ChoiceFourEndsAtOnceWithExitCodeZero) {
    const Outcome outcome = run("4\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 2u);
    expect_menu(outcome.screens[0]);
    // Nothing follows the answer: the menu with the 4 typed at row 12.
    const Screen& end = outcome.last();
    expect_rows(end, 1, MENU_TITLE);
    expect_rows(end, 6, std::vector<std::string>(MENU_LINES.begin(), MENU_LINES.end() - 1));
    EXPECT_EQ(end.row(12), std::string(37, ' ') + "4");
    for (int row = 13; row <= 25; ++row) {
        EXPECT_EQ(end.row(row), "") << end.text();
    }
    EXPECT_TRUE(drives.entries('C').empty());
}

TEST_F(InstallerScreens, WrongMenuAnswersRedrawTheMenuFromAClearedScreen) {
    // 5, a letter, an empty line, a blank before 2, 01, and 1 with a blank
    // after it: each draws the menu again without the refused answer.
    const Outcome outcome = run("5\rx\r\r 2\r01\r1 \r4\r");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.screens.size(), 8u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i + 1));
        expect_menu(outcome.screens[i]);
    }
    EXPECT_EQ(outcome.last().row(12), std::string(37, ' ') + "4");
}

TEST_F(InstallerScreens, InstallDiskQuestionHardDiskVariant) {
    const Outcome outcome = run("1\r");
    EXPECT_EQ(outcome.status, 124);  // the keys ran out at the question
    ASSERT_GE(outcome.screens.size(), 2u);
    expect_install_disk_question(outcome.screens[1], false);
}

TEST_F(InstallerScreens, InstallDiskQuestionTwoDiskVariant) {
    const Outcome outcome = run("3\r ");
    EXPECT_EQ(outcome.status, 124);
    ASSERT_GE(outcome.screens.size(), 3u);
    expect_quit_prompt(outcome.screens[1], true);
    expect_install_disk_question(outcome.screens[2], true);
}

TEST_F(InstallerScreens, RefusedInstallDriveAnswersAskAgain) {
    // Nothing but a letter and a colon is run or put before a program name.
    const std::vector<std::string> refused = {"A", "AB:", " A:", "A: ", "", "1:", "A:\\", "::"};
    std::string keys = "1\r";
    for (const std::string& answer : refused) {
        keys += answer + "\r";
    }
    keys += "a:\r";  // either case is a drive
    const Outcome outcome = run(keys);
    EXPECT_EQ(outcome.status, 124);
    ASSERT_EQ(outcome.screens.size(), refused.size() + 4);
    for (size_t i = 1; i <= refused.size() + 1; ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i + 1));
        expect_install_disk_question(outcome.screens[i], false);
        for (int row = 17; row <= 25; ++row) {
            EXPECT_EQ(outcome.screens[i].row(row), "");
        }
    }
    // The accepted answer leads on to the destination drive question.
    EXPECT_TRUE(outcome.screens[refused.size() + 2].contains(
        "Type the Drive Letter that you want the program on,"));
}

struct QuitKey {
    std::string name;
    std::string key;
    bool quits;
};

void PrintTo(const QuitKey& key, std::ostream* out) {
    *out << key.name;
}

class QuitPrompt : public InstallerScreens, public ::testing::WithParamInterface<QuitKey> {};

TEST_P(QuitPrompt, TwoDiskVariant) {
    const Outcome outcome = run("3\r" + GetParam().key);
    ASSERT_GE(outcome.screens.size(), 3u);
    expect_quit_prompt(outcome.screens[1], true);
    if (GetParam().quits) {
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        ASSERT_EQ(outcome.screens.size(), 3u);
        expect_quit_prompt(outcome.last(), true);
    } else {
        // The keys run out at the next question.
        EXPECT_EQ(outcome.status, 124);
        expect_install_disk_question(at_last_read(outcome), true);
    }
}

TEST_P(QuitPrompt, OneDiskVariant) {
    const Outcome outcome = run("2\rA:\r" + GetParam().key);
    ASSERT_GE(outcome.screens.size(), 4u);
    expect_install_disk_question(outcome.screens[1], false);
    expect_quit_prompt(outcome.screens[2], false);
    if (GetParam().quits) {
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        ASSERT_EQ(outcome.screens.size(), 4u);
        expect_quit_prompt(outcome.last(), false);
        EXPECT_TRUE(drives.entries('B').empty());
    } else {
        EXPECT_EQ(outcome.status, 124);
        EXPECT_TRUE(at_last_read(outcome).contains(
            " Type the letter of the drive you will be installing this program to,"));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitPrompt,
                         ::testing::Values(QuitKey{"Q", "Q", true}, QuitKey{"q", "q", true},
                                           QuitKey{"Enter", "\r", false},
                                           QuitKey{"Esc", "\x1b", false},
                                           QuitKey{"Space", " ", false}, QuitKey{"R", "R", false},
                                           QuitKey{"x", "x", false}, QuitKey{"Digit", "7", false},
                                           QuitKey{"F1", extended_key(0x3b), false},
                                           // Its scan code is Q's character code.
                                           QuitKey{"PageDown", extended_key(0x51), false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace scenario
