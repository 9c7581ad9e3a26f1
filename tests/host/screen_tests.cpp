// BIOS video services on the virtual screen: teletype, write with attribute,
// video mode and cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/host/pseudo_terminal.h"

namespace {

using namespace host::testing;

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_machine(); }

    // Fills every row with its own letter ('A' on row 0) in attribute 1Fh.
    static void fill_rows() {
        for (int row = 0; row < 25; ++row) {
            bios::set_cursor(0, uint8_t(row), 0);
            bios::write_char_attribute(uint8_t('A' + row), 0, 0x1F, 80);
        }
    }
};

struct TeletypeCase {
    const char* name;
    int row, column;  // cursor before
    std::string bytes;
    int expected_row, expected_column;
};

// A failure names the row, not its bytes.
void PrintTo(const TeletypeCase& c, std::ostream* out) {
    *out << c.name;
}

class TeletypeMoves : public ScreenTest, public ::testing::WithParamInterface<TeletypeCase> {};

TEST_P(TeletypeMoves, CursorEndsWhereExpected) {
    const TeletypeCase& c = GetParam();
    bios::set_cursor(0, uint8_t(c.row), uint8_t(c.column));
    for (char byte : c.bytes) {
        bios::teletype(uint8_t(byte), 0);
    }
    EXPECT_EQ(cursor_row(), c.expected_row);
    EXPECT_EQ(cursor_column(), c.expected_column);
}

INSTANTIATE_TEST_SUITE_P(
    Teletype, TeletypeMoves,
    ::testing::Values(TeletypeCase{"carriage_return", 3, 40, "\r", 3, 0},
                      TeletypeCase{"line_feed_keeps_column", 3, 40, "\n", 4, 40},
                      TeletypeCase{"newline_text", 3, 40, "\n\r", 4, 0},
                      TeletypeCase{"backspace", 3, 40, "\b", 3, 39},
                      TeletypeCase{"backspace_at_column_0", 3, 0, "\b", 3, 0},
                      TeletypeCase{"printable_advances", 0, 0, "ab", 0, 2},
                      TeletypeCase{"wrap_after_column_80", 2, 79, "x", 3, 0},
                      TeletypeCase{"line_feed_on_last_row", 24, 7, "\n", 24, 7},
                      TeletypeCase{"wrap_on_last_row", 24, 79, "x", 24, 0},
                      TeletypeCase{"bell_does_not_move", 5, 5, "\a", 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, TeletypeWritesGlyphKeepingTheCellsAttribute) {
    bios::write_char_attribute(' ', 0, 0x4E, 1);
    bios::teletype(205, 0);
    EXPECT_EQ(screen_character(0, 0), 205);
    EXPECT_EQ(screen_attribute(0, 0), 0x4E);
    EXPECT_EQ(screen_attribute(0, 1), 0x07);
}

TEST_F(ScreenTest, BackspaceErasesNothing) {
    bios::teletype('x', 0);
    bios::teletype('\b', 0);
    EXPECT_EQ(screen_character(0, 0), 'x');
    EXPECT_EQ(cursor_column(), 0);
}

TEST_F(ScreenTest, LineFeedOnLastRowScrollsWithABlankRow) {
    fill_rows();
    bios::set_cursor(0, 24, 10);
    bios::teletype('\n', 0);
    const auto rows = screen_rows();
    EXPECT_EQ(rows[0], std::string(80, 'B'));
    EXPECT_EQ(rows[23], std::string(80, 'Y'));
    EXPECT_EQ(rows[24], "");
    for (int column = 0; column < 80; ++column) {
        EXPECT_EQ(screen_character(24, column), ' ');
        EXPECT_EQ(screen_attribute(24, column), 0x07);
    }
    EXPECT_EQ(screen_attribute(23, 0), 0x1F);
}

TEST_F(ScreenTest, WrapOnLastCellScrollsOnce) {
    fill_rows();
    bios::set_cursor(0, 24, 79);
    bios::teletype('!', 0);
    const auto rows = screen_rows();
    EXPECT_EQ(rows[22], std::string(80, 'X'));
    EXPECT_EQ(rows[23], std::string(79, 'Y') + "!");
    EXPECT_EQ(rows[24], "");
}

TEST_F(ScreenTest, BellIsCountedAndWritesNothing) {
    bios::teletype('\a', 0);
    bios::teletype('\a', 0);
    EXPECT_EQ(bells_rung(), 2);
    EXPECT_EQ(screen_rows()[0], "");
}

TEST_F(ScreenTest, WriteCharAttributeRepeatsWithoutMovingTheCursor) {
    bios::set_cursor(0, 0, 78);
    bios::write_char_attribute('*', 0, 0x1E, 3);
    EXPECT_EQ(screen_character(0, 78), '*');
    EXPECT_EQ(screen_character(0, 79), '*');
    EXPECT_EQ(screen_character(1, 0), '*');
    EXPECT_EQ(screen_attribute(1, 0), 0x1E);
    EXPECT_EQ(screen_character(1, 1), ' ');
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(cursor_column(), 78);
}

TEST_F(ScreenTest, WriteCharAttributeStopsAtTheScreensEnd) {
    bios::set_cursor(0, 24, 78);
    bios::write_char_attribute('#', 0, 0x70, 1000);
    EXPECT_EQ(screen_rows()[24], std::string(78, ' ') + "##");
    EXPECT_EQ(screen_rows()[0], "");
    EXPECT_EQ(cursor_row(), 24);
}

TEST_F(ScreenTest, WriteCharAttributeCountZeroWritesNothing) {
    bios::write_char_attribute('#', 0, 0x70, 0);
    EXPECT_EQ(screen_character(0, 0), ' ');
    EXPECT_EQ(screen_attribute(0, 0), 0x07);
}

TEST_F(ScreenTest, SetVideoModeClearsAndHomesAndKeepsTheMode) {
    fill_rows();
    bios::set_cursor(0, 12, 38);
    bios::set_video_mode(3);
    for (const auto& row : screen_rows()) {
        EXPECT_EQ(row, "");
    }
    EXPECT_EQ(screen_attribute(12, 38), 0x07);
    EXPECT_EQ(screen_attribute(24, 79), 0x07);
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(cursor_column(), 0);
    const bios::VideoMode mode = bios::get_video_mode();
    EXPECT_EQ(mode.mode, 3);
    EXPECT_EQ(mode.columns, 80);
    EXPECT_EQ(mode.page, 0);
}

TEST_F(ScreenTest, CursorRoundTripsOnEveryPageAsPageZero) {
    bios::set_cursor(1, 11, 37);
    EXPECT_EQ(bios::get_cursor(0), (11 << 8) | 37);
    EXPECT_EQ(bios::get_cursor(3), (11 << 8) | 37);
    bios::teletype('x', 2);
    EXPECT_EQ(screen_character(11, 37), 'x');
}

TEST_F(ScreenTest, CursorOutsideTheScreenIsKeptOnIt) {
    bios::set_cursor(0, 98, 200);
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_column(), 79);
    bios::write_char_attribute('z', 0, 0x07, 1);
    EXPECT_EQ(screen_character(24, 79), 'z');
}

// ---- drawing on a terminal ------------------------------------------------

// The renderer writing into a pipe in place of a terminal: no size can be
// read from it, so it draws the whole 80x25 screen.
class TerminalDrawing : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::fflush(stdout);  // the test's own output stays on the real stdout
        saved_stdout = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        pipe_end = fds[0];
        host::launcher_settings().terminal_type = "xterm-256color";
        host::launcher_settings().terminal_active = true;
    }
    void TearDown() override {
        host::launcher_settings().terminal_active = false;
        std::fflush(stdout);
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
        close(pipe_end);
    }
    // What the renderer has written since the last call.
    std::string drawn() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipe_end, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, size_t(n));
        }
        return bytes;
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++found;
        }
        return found;
    }

    int saved_stdout = -1;
    int pipe_end = -1;
};

TEST_F(TerminalDrawing, NothingChangedDrawsNothing) {
    host::terminal_flush();
    EXPECT_EQ(drawn(), "");
}

// The screen is changed directly here: a write through the BIOS may draw
// by itself when the last drawing is old enough.
TEST_F(TerminalDrawing, OneCellChangedDrawsOnlyThatCell) {
    auto& screen = host::system_state().screen;
    screen.cells[3][5] = host::Cell{'X', 0x1E};
    screen.cursor_row = 11;
    screen.cursor_column = 37;
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "X"), 1u);
    EXPECT_EQ(count(bytes, "\x1B[4;6H"), 1u);    // to the cell
    EXPECT_EQ(count(bytes, "\x1B[93m"), 1u);     // bright yellow
    EXPECT_EQ(count(bytes, "\x1B[44m"), 1u);     // on blue
    EXPECT_EQ(count(bytes, "\x1B[12;38H"), 1u);  // then to the cursor
    EXPECT_LT(bytes.size(), 64u) << "more than one cell drawn";
    host::terminal_flush();
    EXPECT_EQ(drawn(), "");
    EXPECT_EQ(host::system_state().terminal_shows.cells[3][5].character, 'X');
}

TEST_F(TerminalDrawing, ACursorMoveAloneSendsOnlyTheMove) {
    bios::set_cursor(0, 11, 37);
    host::terminal_flush();
    EXPECT_EQ(drawn(), "\x1B[12;38H");
}

// The cursor goes the shortest way from where the last flush left it:
// along the line, down, to the next line's start, else a full move.
TEST_F(TerminalDrawing, TheCursorMovesTheShortestWay) {
    struct Move {
        const char* name;
        uint8_t from_row, from_column, to_row, to_column;
        const char* bytes;
    };
    const Move moves[] = {
        {"nowhere", 5, 10, 5, 10, ""},
        {"to the line's start", 5, 10, 5, 0, "\r"},
        {"a little right", 5, 10, 5, 12, "\x1B[2C"},
        {"left", 5, 10, 5, 3, "\x1B[4G"},
        {"the next line's start", 5, 10, 6, 0, "\r\n"},
        {"straight down", 5, 10, 8, 10, "\x1B[3B"},
        {"down to a line's start", 5, 10, 8, 0, "\r\x1B[3B"},
        {"up", 5, 10, 2, 10, "\x1B[3;11H"},
        {"from nowhere known", 0xFF, 0xFF, 6, 0, "\x1B[7;1H"},
    };
    for (const Move& m : moves) {
        auto& shown = host::system_state().terminal_shows;
        shown.cursor_row = m.from_row;
        shown.cursor_column = m.from_column;
        bios::set_cursor(0, m.to_row, m.to_column);
        host::terminal_flush();
        EXPECT_EQ(drawn(), m.bytes) << m.name;
    }
}

TEST_F(TerminalDrawing, GlyphsAreCodePage437AsUtf8) {
    const uint8_t glyphs[] = {205, 255, 3, 0x7F};
    for (size_t i = 0; i < sizeof glyphs; ++i) {
        host::system_state().screen.cells[0][i].character = glyphs[i];
    }
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "\u2550 \u2665\u2302"), 1u);
    EXPECT_EQ(count(bytes, "\xFF"), 0u);
}

TEST_F(TerminalDrawing, ChangedRowsAfterAScrollAreRedrawn) {
    bios::write_char_attribute('A', 0, 0x07, 80);
    host::terminal_flush();
    drawn();
    bios::set_cursor(0, 24, 0);
    bios::teletype('\n', 0);  // row 0 scrolls away
    host::terminal_flush();
    // Blanks to the end of a line may be drawn as one erase.
    const std::string bytes = drawn();
    EXPECT_TRUE(count(bytes, " ") == 80u || count(bytes, "\x1B[K") == 1u) << bytes;
    EXPECT_EQ(host::system_state().terminal_shows.cells[0][0].character, ' ');
}

// Text typed at the cursor: once the colours are set, each key costs its
// own byte, with no cursor move and no colour change.
TEST_F(TerminalDrawing, TextAtTheCursorIsDrawnAsItsBytesAlone) {
    auto& screen = host::system_state().screen;
    screen.cells[0][0].character = 'A';
    screen.cursor_column = 1;
    host::terminal_flush();
    EXPECT_EQ(count(drawn(), "A"), 1u);
    screen.cells[0][1].character = 'B';
    screen.cursor_column = 2;
    host::terminal_flush();
    EXPECT_EQ(drawn(), "B");
}

// Two changes close together on one line: the cells between are drawn again,
// which is shorter than a cursor move; far apart, the cursor moves.
TEST_F(TerminalDrawing, ShortGapsAreRedrawnLongOnesJumped) {
    auto& screen = host::system_state().screen;
    const char text[] = "ABCDEFGHIJKLMNOPQRST";
    for (size_t i = 0; i + 1 < sizeof text; ++i) {
        screen.cells[0][i].character = uint8_t(text[i]);
    }
    host::terminal_flush();
    drawn();
    screen.cells[0][0].character = 'a';
    screen.cells[0][3].character = 'd';
    screen.cells[0][19].character = 't';
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "aBCd"), 1u) << bytes;
    EXPECT_EQ(count(bytes, "\x1B[20Gt"), 1u) << bytes;  // to column 20, shorter than to 1;20
    EXPECT_EQ(count(bytes, "EFGH"), 0u) << bytes;
}

// A line whose text is cleared is erased to its end in one sequence; the
// shadow knows it blank.
TEST_F(TerminalDrawing, AClearedLineEndIsErasedNotOverwritten) {
    auto& screen = host::system_state().screen;
    const char text[] = "hello world";
    for (size_t i = 0; i + 1 < sizeof text; ++i) {
        screen.cells[5][i].character = uint8_t(text[i]);
    }
    host::terminal_flush();
    drawn();
    screen.cells[5].fill(host::Cell{});
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "\x1B[5B\x1B[K"), 1u) << bytes;  // down from row 1, column 1
    EXPECT_EQ(count(bytes, " "), 0u) << bytes;
    EXPECT_EQ(host::system_state().terminal_shows.cells[5][4].character, ' ');
}

// Lines cleared from some point to the bottom are erased in one sequence
// from the first cell that changed, not line by line; the shadow knows them
// blank, and the text above stays.
TEST_F(TerminalDrawing, ClearedLinesToTheBottomAreErasedBelowInOne) {
    auto& screen = host::system_state().screen;
    for (int row = 4; row < 14; ++row) {
        screen.cells[size_t(row)][0].character = 'x';
        screen.cells[size_t(row)][1].character = 'y';
    }
    host::terminal_flush();
    drawn();
    // Row 6 keeps text up to its first cell, which changes too, as one above
    // does: both are drawn before the erase.
    screen.cells[5][0].character = 'w';
    screen.cells[6][0].character = 'z';
    screen.cells[6][1].character = ' ';
    for (int row = 7; row < 14; ++row) {
        screen.cells[size_t(row)].fill(host::Cell{});
    }
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "\x1B[5Bw\r\nz\x1B[J"), 1u);
    EXPECT_EQ(count(bytes, "\x1B[K"), 0u);
    EXPECT_EQ(count(bytes, " "), 0u);
    const auto& shown = host::system_state().terminal_shows;
    EXPECT_EQ(shown.cells[13][0].character, ' ');
    EXPECT_EQ(shown.cells[6][0].character, 'z');
    EXPECT_EQ(shown.cells[5][1].character, 'y');
    host::terminal_flush();
    EXPECT_EQ(drawn(), "");
}

// A screen that scrolled up since the last flush: the terminal scrolls by as
// many lines, in the default colours that its new lines are erased in, and
// only what came in is drawn.
TEST_F(TerminalDrawing, AScrolledScreenIsScrolledNotRedrawn) {
    auto& screen = host::system_state().screen;
    for (int row = 0; row < 25; ++row) {
        const std::string text = "row " + std::to_string(row);
        for (size_t i = 0; i < text.size(); ++i) {
            // The last row's colours are in force when it scrolls.
            screen.cells[size_t(row)][i] =
                host::Cell{uint8_t(text[i]), uint8_t(row == 24 ? 0x1E : 0x07)};
        }
    }
    screen.cursor_row = 24;
    host::terminal_flush();
    drawn();
    for (int lines = 0; lines < 3; ++lines) {
        bios::teletype('\n', 0);
    }
    screen.cells[24][0].character = 'N';
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_NE(bytes.find("\x1B[40m\x1B[3S"), std::string::npos);
    EXPECT_EQ(count(bytes, "row"), 0u);
    EXPECT_EQ(count(bytes, "N"), 1u);
    EXPECT_EQ(count(bytes, "\x1B[K"), 0u);
    EXPECT_EQ(host::system_state().terminal_shows.cells, screen.cells);
    host::terminal_flush();
    EXPECT_EQ(drawn(), "");
}

// The renderer on a pseudo-terminal of 80x20, which shows a window of the
// screen.
class SmallTerminalDrawing : public TerminalDrawing {
  protected:
    void SetUp() override {
        TerminalDrawing::SetUp();
        close(pipe_end);
        pipe_end = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(pipe_end, 0);
        ASSERT_EQ(grantpt(pipe_end), 0);
        ASSERT_EQ(unlockpt(pipe_end), 0);
        const int terminal = open(ptsname(pipe_end), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        termios modes{};
        tcgetattr(terminal, &modes);
        cfmakeraw(&modes);
        tcsetattr(terminal, TCSANOW, &modes);
        const winsize size{20, 80, 0, 0};
        ioctl(terminal, TIOCSWINSZ, &size);
        dup2(terminal, STDOUT_FILENO);
        close(terminal);
        fcntl(pipe_end, F_SETFL, O_NONBLOCK);
    }
};

// Scrolled while the window shows rows 0 to 19 (the cursor went down to the
// last row and back): the terminal is not scrolled, since the lines that
// would come in from below are not blank rows of the screen but rows 17 to
// 19 (now showing rows 20 to 22), which are drawn in place like the rest.
TEST_F(SmallTerminalDrawing, AScrollUnderAWindowIsDrawnInPlace) {
    auto& screen = host::system_state().screen;
    for (int row = 0; row < 25; ++row) {
        const std::string text = "row " + std::to_string(row);
        for (size_t i = 0; i < text.size(); ++i) {
            screen.cells[size_t(row)][i].character = uint8_t(text[i]);
        }
    }
    bios::set_cursor(0, 5, 0);
    host::terminal_flush();
    drawn();
    bios::set_cursor(0, 24, 0);
    for (int lines = 0; lines < 3; ++lines) {
        bios::teletype('\n', 0);
    }
    bios::set_cursor(0, 5, 0);
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(host::system_state().terminal_view, (host::TerminalView{20, 80, 0}));
    EXPECT_EQ(count(bytes, "S"), 0u);
    EXPECT_EQ(count(bytes, "\r\n\x1B[5G20"), 1u);
    EXPECT_EQ(count(bytes, "\r\n\x1B[5G22"), 1u);
}

// 0, 32 and 255 all show as a blank: a cell that changes into its
// look-alike costs nothing, and the shadow takes the new byte.
TEST_F(TerminalDrawing, ACellChangingIntoItsLookAlikeIsNotDrawn) {
    auto& screen = host::system_state().screen;
    screen.cells[2][0].character = 255;
    screen.cells[2][1].character = 0;
    host::terminal_flush();
    EXPECT_EQ(drawn(), "");
    EXPECT_EQ(host::system_state().terminal_shows.cells[2][0].character, 255);
    screen.cells[2][1].attribute = 0x70;  // a blank in another colour does show
    host::terminal_flush();
    EXPECT_NE(drawn(), "");
}

// One write per flush: the cursor is neither hidden nor shown around it,
// however often it moves.
TEST_F(TerminalDrawing, TheCursorIsNeverHiddenOrShown) {
    auto& screen = host::system_state().screen;
    screen.cells[1][70].character = 'a';
    screen.cells[9][3].character = 'b';
    screen.cells[20][40].character = 'c';
    screen.cursor_row = 24;
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "\x1B[2;71H"), 1u) << bytes;
    EXPECT_EQ(count(bytes, "\x1B[10;4Hb"), 1u) << bytes;
    EXPECT_EQ(count(bytes, "\x1B[?25"), 0u) << bytes;
    EXPECT_EQ(count(bytes, "c\r\x1B[4B"), 1u) << bytes;  // shorter than to 25;1
}

// A program that ends leaves the cursor where its drawing ended, and the
// shadow says where: the parent, which draws next, moves it once.
TEST_F(TerminalDrawing, AnEndingProgramLeavesTheCursorWhereDrawingEnded) {
    auto& screen = host::system_state().screen;
    screen.cells[3][5].character = 'X';
    screen.cursor_row = 11;
    screen.cursor_column = 37;
    host::terminal_flush_for_the_parent();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "\x1B[4;6H"), 1u) << bytes;
    EXPECT_EQ(count(bytes, "\x1B[12;38H"), 0u) << bytes;
    const auto& shown = host::system_state().terminal_shows;
    EXPECT_EQ(shown.cursor_row, 3);
    EXPECT_EQ(shown.cursor_column, 6);
    host::terminal_flush();
    EXPECT_EQ(drawn(), "\x1B[12;38H");
}

// The colours in force travel with the machine state: a child that starts
// in the colours its parent left sets none.
TEST_F(TerminalDrawing, TheColoursInForceAreInTheMachineState) {
    host::system_state().screen.cells[0][0] = host::Cell{'Y', 0x1E};
    host::system_state().screen.cursor_column = 1;
    host::terminal_flush();
    drawn();
    EXPECT_EQ(host::system_state().terminal_attribute, 0x1E);
    host::system_state().screen.cells[0][1] = host::Cell{'Z', 0x1E};
    host::system_state().screen.cursor_column = 2;
    host::terminal_flush();
    EXPECT_EQ(drawn(), "Z");
}

// Output that goes on without a wait is drawn once a change has waited the
// flush interval, counted from that change: the first write after a long
// pause does not go out alone.
TEST_F(TerminalDrawing, WritesAreDrawnOnceAChangeHasWaited) {
    host::terminal_flush();
    const auto interval = std::chrono::milliseconds(host::TERMINAL_FLUSH_INTERVAL_MS + 20);
    std::this_thread::sleep_for(interval);
    bios::teletype('a', 0);
    EXPECT_EQ(drawn(), "");
    std::this_thread::sleep_for(interval);
    bios::teletype('b', 0);
    EXPECT_EQ(count(drawn(), "ab"), 1u);
}

// Drawn last at another size (here 60x15, the window from row 4): the
// terminal may have re-wrapped or scrolled what it showed, so the repaint
// clears it first, then draws only what differs from the cleared screen.
TEST_F(TerminalDrawing, ARepaintAtANewSizeStartsFromAClearedTerminal) {
    auto& screen = host::system_state().screen;
    screen.cells[0][0].character = 'A';
    screen.cells[24][0].character = 'Z';
    host::terminal_flush();
    drawn();
    host::system_state().terminal_view = host::TerminalView{15, 60, 4};
    host::terminal_flush();
    const std::string bytes = drawn();
    const size_t cleared = bytes.find("\x1B[37m\x1B[40m\x1B[H\x1B[2J");
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_LT(cleared, bytes.find('A'));
    EXPECT_EQ(count(bytes, "A"), 1u);
    EXPECT_EQ(count(bytes, "\r\x1B[24BZ"), 1u);
    EXPECT_EQ(count(bytes, " "), 0u);
    EXPECT_EQ(host::system_state().terminal_view, (host::TerminalView{25, 80, 0}));
    host::terminal_flush();
    EXPECT_EQ(drawn(), "");
}

// A child that handed no state back left the terminal unknown, its window
// too: the next flush clears it and draws the whole screen.
TEST_F(TerminalDrawing, AfterALostChildTheTerminalIsClearedAndRedrawn) {
    auto& screen = host::system_state().screen;
    screen.cells[3][2].character = 'Q';
    host::terminal_flush();
    drawn();
    host::terminal_forget_what_it_shows();
    host::terminal_flush();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "\x1B[H\x1B[2J"), 1u) << bytes;
    EXPECT_EQ(count(bytes, "\x1B[4;3HQ"), 1u) << bytes;
}

// A resize is drawn by the next flush, and then no longer pending: the
// keyboard, which redraws while a resize is pending, waits quietly again.
TEST_F(TerminalDrawing, AFlushDrawsThePendingResize) {
    host::terminal_flush();
    drawn();
    host::terminal_note_resize();
    EXPECT_TRUE(host::terminal_resize_pending());
    host::terminal_flush();
    EXPECT_FALSE(host::terminal_resize_pending());
}

// The renderer's session on a pseudo-terminal as the keyboard (raw mode
// needs one), still drawing into the fixture's pipe.
class TerminalSession : public TerminalDrawing {
  protected:
    void SetUp() override {
        TerminalDrawing::SetUp();
        keyboard.open_as_stdin(host_tests::TerminalModes::AS_OPENED);
    }
    void TearDown() override {
        host::terminal_close();
        keyboard.restore();
        TerminalDrawing::TearDown();
    }

    host_tests::PseudoTerminalInput keyboard;
};

// Giving the terminal back draws what is left from where the drawing ends and
// goes to the line below the text: never by the screen's cursor first, which
// would show the cursor jump there and back.
TEST_F(TerminalSession, ClosingDrawsWhatIsLeftThenGoesBelowTheText) {
    host::terminal_open();
    drawn();
    auto& screen = host::system_state().screen;
    screen.cells[3][5].character = 'X';
    screen.cursor_row = 11;
    screen.cursor_column = 37;
    host::terminal_close();
    const std::string bytes = drawn();
    EXPECT_EQ(count(bytes, "\x1B[4;6HX"), 1u) << bytes;
    EXPECT_EQ(count(bytes, "\x1B[12;38H"), 0u) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "\x1B[5;1H") << bytes;  // the row below the X
    termios modes{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &modes), 0);
    EXPECT_NE(modes.c_lflag & ICANON, 0u);  // the modes it found are back
}

TEST(TerminalPadding, IsDroppedFromCapabilities) {
    EXPECT_EQ(host::without_padding("\x1B[H\x1B[J$<50>"), "\x1B[H\x1B[J");
    EXPECT_EQ(host::without_padding("$<2*/>\x1B[%i%p1%d;%p2%dH$<5>"), "\x1B[%i%p1%d;%p2%dH");
    EXPECT_EQ(host::without_padding("\x1B[0m$<1.5>x"), "\x1B[0mx");
    // Not padding: a dollar alone, or an unfinished or unlike form.
    EXPECT_EQ(host::without_padding("$x$<"), "$x$<");
    EXPECT_EQ(host::without_padding("$<ab>"), "$<ab>");
}

TEST_F(TerminalDrawing, TheBellFollowsWhatWasWritten) {
    bios::teletype('!', 0);
    bios::teletype('\a', 0);
    const std::string bytes = drawn();
    ASSERT_NE(bytes.find('!'), std::string::npos);
    EXPECT_GT(bytes.find('\a'), bytes.find('!'));
    EXPECT_EQ(host::testing::bells_rung(), 1);  // drawn, and counted once
}

}  // namespace
