// BIOS video services on the virtual screen: teletype, write with attribute,
// video mode and cursor.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/test_machine.h"
#include "platform/services.h"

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

}  // namespace
