#include <cstring>
#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using host::testing::cursor_column;
using host::testing::cursor_row;
using host::testing::feed_keys;
using host::testing::screen_attribute;
using host::testing::screen_character;

const std::string ESC = "\x1b";

class Console : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        mount('C');
        start();
    }
};

TEST_F(Console, ClearScreenTextClearsAndHomes) {
    echo_line("first line");
    echo_text("second");
    clear_screen();
    EXPECT_EQ(screen_text(), "");
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(cursor_column(), 0);
}

struct SequenceCase {
    const char* name;
    std::string text;
    std::string shown;  // row 0 after "ab" was written at the start
    int row;
    int column;
};

// A failure names the row, not its bytes.
void PrintTo(const SequenceCase& c, std::ostream* out) {
    *out << c.name;
}

class EscapeSequence : public Console, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(EscapeSequence, IsCarriedOutOrShowsItsFinalByte) {
    const SequenceCase& c = GetParam();
    echo_text("ab");
    echo_text(c.text.c_str());
    EXPECT_EQ(host::testing::screen_rows()[0], c.shown);
    EXPECT_EQ(cursor_row(), c.row);
    EXPECT_EQ(cursor_column(), c.column);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeSequence,
    ::testing::Values(SequenceCase{"cursor_5_10", ESC + "[5;10H", "ab", 4, 9},
                      SequenceCase{"home", ESC + "[H", "ab", 0, 0},
                      SequenceCase{"row_only", ESC + "[3H", "ab", 2, 0},
                      SequenceCase{"empty_first_parameter", ESC + "[;5H", "ab;5H", 0, 5},
                      SequenceCase{"colour_shows_m", ESC + "[1;31m", "abm", 0, 3},
                      SequenceCase{"clear_0_shows_J", ESC + "[0J", "abJ", 0, 3},
                      SequenceCase{"clear_default_shows_J", ESC + "[J", "abJ", 0, 3},
                      SequenceCase{"clear_3_shows_J", ESC + "[3J", "abJ", 0, 3},
                      SequenceCase{"clear", ESC + "[2J", "", 0, 0},
                      SequenceCase{"backslash_hash_clear", "\\#[2J", "", 0, 0},
                      SequenceCase{"backslash_hash_cursor", "\\#[2;3Hx", "ab", 1, 3},
                      SequenceCase{"backslash_hash_alone", "\\#x", "ab\\#x", 0, 5},
                      SequenceCase{"third_parameter_dropped", ESC + "[2;3;4H", "ab", 1, 2},
                      SequenceCase{"decimal_65", "\\\\65", "abA", 0, 3},
                      SequenceCase{"decimal_300", "\\\\300", "ab,", 0, 3},
                      SequenceCase{"lone_backslash", "\\65", "ab\\65", 0, 5},
                      SequenceCase{"double_backslash_no_digit", "\\\\x", "ab\\\\x", 0, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Console, CursorSequenceWithTextAfterItWritesThere) {
    echo_text((ESC + "[5;10Hhere").c_str());
    EXPECT_EQ(host::testing::screen_rows()[4], std::string(9, ' ') + "here");
}

TEST_F(Console, EscapeWithoutBracketGoesToTheTeletype) {
    echo_text((ESC + "x").c_str());
    EXPECT_EQ(screen_character(0, 1), 'x');
}

TEST_F(Console, PrintableBytesGetTheColourAttribute) {
    set_colour("31");
    echo_text("\xFF\xCD"
              "A");
    EXPECT_EQ(screen_character(0, 0), 0xFF);
    EXPECT_EQ(screen_character(0, 1), 0xCD);
    EXPECT_EQ(screen_character(0, 2), 'A');
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(screen_attribute(0, column), 31);
    }
    set_colour("263");  // low 8 bits
    echo_text("B");
    EXPECT_EQ(screen_attribute(0, 3), 7);
}

TEST_F(Console, NewlineMovesDownThenToColumnOne) {
    echo_text("abc");
    echo_text(NEWLINE_TEXT);
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(cursor_column(), 0);
}

TEST_F(Console, NewlineOnTheLastRowScrolls) {
    echo_text("top");
    locate("25", "1");
    echo_line("bottom");
    const auto rows = host::testing::screen_rows();
    EXPECT_EQ(rows[23], "bottom");
    EXPECT_EQ(rows[24], "");
    EXPECT_EQ(rows[0], "");  // "top" scrolled away
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_column(), 0);
}

TEST_F(Console, EchoBlankWritesCharacter255AndANewline) {
    echo_blank();
    EXPECT_EQ(screen_character(0, 0), 0xFF);
    EXPECT_EQ(cursor_row(), 1);
}

TEST_F(Console, BellTextRingsTheBell) {
    const int before = host::testing::bells_rung();
    echo_text(BELL_TEXT);
    EXPECT_EQ(host::testing::bells_rung(), before + 1);
}

TEST_F(Console, LocatePlacesTheCursorOneBased) {
    locate("12", "38");
    EXPECT_EQ(cursor_row(), 11);
    EXPECT_EQ(cursor_column(), 37);
    EXPECT_STREQ(runtime_state.cursor_sequence, (ESC + "[12;38H").c_str());
}

TEST_F(Console, LocateOfCoordinatesTooLongForItsSequenceMovesNothing) {
    locate("3", "4");
    locate("-2147483648", "-2147483648");
    EXPECT_EQ(cursor_row(), 2);
    EXPECT_EQ(cursor_column(), 3);
    EXPECT_EQ(screen_text(), "");
}

TEST_F(Console, ReadLineTakesTheTypedTextAndMovesToTheNextLine) {
    Guarded variable;
    feed_keys("  Hello World \r");
    read_line(variable.text);
    EXPECT_STREQ(variable.text, "  Hello World ");
    EXPECT_TRUE(variable.canaries_intact());
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(cursor_column(), 0);
    EXPECT_EQ(host::testing::screen_rows()[0], "  Hello World");
}

TEST_F(Console, ReadLineOfAnImmediateEnterIsEmpty) {
    Guarded variable;
    std::strcpy(variable.text, "old");
    feed_keys("\r");
    read_line(variable.text);
    EXPECT_STREQ(variable.text, "");
}

TEST_F(Console, ReadLineKeepsAtMost127Characters) {
    Guarded variable;
    feed_keys(std::string(127, 'a') + "bcd\r");
    read_line(variable.text);
    EXPECT_EQ(std::string(variable.text), std::string(127, 'a'));
    EXPECT_TRUE(variable.canaries_intact());
    EXPECT_GT(host::testing::bells_rung(), 0);  // DOS refuses further keys with a beep
}

TEST_F(Console, ReadLineIntoScratchItself) {
    feed_keys("1\r");
    read_line(scratch);
    EXPECT_STREQ(scratch, "1");
}

// Keys that run out end the program from inside the run time: the test
// machine's end unwinds through read_line's frames back to the test, and
// the machine and the run time go on as the program left them.
TEST_F(Console, AProgramEndedInsideReadLineUnwindsBackToTheTest) {
    Guarded variable;
    std::strcpy(variable.text, "kept");
    feed_keys("half");
    try {
        read_line(variable.text);
        ADD_FAILURE() << "read_line returned without an Enter";
    } catch (const host::testing::ProgramEnded& ended) {
        EXPECT_EQ(ended.termination_type, 1);
        EXPECT_TRUE(ended.keyboard_input_ended);
    }
    EXPECT_STREQ(variable.text, "kept");
    EXPECT_TRUE(variable.canaries_intact());
    EXPECT_EQ(host::testing::screen_rows()[0], "half^C");
    feed_keys("next\r");
    read_line(variable.text);
    EXPECT_STREQ(variable.text, "next");
    EXPECT_EQ(host::testing::screen_rows()[1], "next");
}

TEST_F(Console, GetKeyGivesCharacterOrScanCodeTimes256) {
    const std::pair<std::string, uint16_t> cases[] = {
        {std::string("\0\x3b", 2), 15104}, {"Q", 81}, {"q", 113}, {"\r", 13}, {"\xFF", 255}};
    for (const auto& [keys, code] : cases) {
        feed_keys(keys);
        get_key();
        EXPECT_EQ(errorlevel, code);
    }
    EXPECT_EQ(screen_text(), "");  // no echo
}

TEST_F(Console, PauseShowsItsTextAndTakesOneWholeKey) {
    // An extended key (F1, an arrow) is two bytes; both go with the pause,
    // and the next read gets the next key.
    const std::string extended[] = {std::string("\0\x3b", 2), std::string("\0\x48", 2)};
    for (const std::string& key : extended) {
        feed_keys(key + "Q");
        pause_statement();
        get_key();
        EXPECT_EQ(errorlevel, 81);
    }
    feed_keys("xQ");
    pause_statement();
    get_key();
    EXPECT_EQ(errorlevel, 81);
    const std::string line = "Strike a key when ready . . .";
    EXPECT_EQ(screen_text(), line + "\n" + line + "\n" + line);  // no echo
    EXPECT_EQ(cursor_row(), 3);
}

TEST_F(Console, OutputModesSaveAndRestoreOneLevel) {
    EXPECT_EQ(runtime_state.output_mode, OutputMode::BIOS);
    save_output_mode();
    use_dos_output();
    EXPECT_EQ(runtime_state.output_mode, OutputMode::DOS);
    restore_output_mode();
    EXPECT_EQ(runtime_state.output_mode, OutputMode::BIOS);
    use_dos_output();
    use_bios_output();
    EXPECT_EQ(runtime_state.output_mode, OutputMode::BIOS);
}

TEST_F(Console, DosOutputModeShowsTextThroughStandardOutput) {
    use_dos_output();
    echo_text("dos \\\\65");
    EXPECT_EQ(host::testing::screen_rows()[0], "dos A");
}

}  // namespace
}  // namespace runtime_test
