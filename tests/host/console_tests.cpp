// DOS console services: CON output, key without echo (08h), line input
// (0Ah), and the --screens snapshots taken when a keyboard read begins.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/console.h"
#include "platform/host/snapshots.h"
#include "platform/host/system_state.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/harness/temporary_directory.h"

namespace {

using namespace host::testing;

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_machine(); }
};

// ---- console_write -------------------------------------------------------

struct TabCase {
    const char* name;
    int column;
    int expected_row, expected_column;
};

// A failure names the row, not its bytes.
void PrintTo(const TabCase& c, std::ostream* out) {
    *out << c.name;
}

class ConsoleTab : public ConsoleTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(ConsoleTab, ExpandsToTheNextMultipleOfEight) {
    const TabCase& c = GetParam();
    bios::set_cursor(0, 2, uint8_t(c.column));
    host::console_write('\t');
    EXPECT_EQ(cursor_row(), c.expected_row);
    EXPECT_EQ(cursor_column(), c.expected_column);
    EXPECT_EQ(screen_rows()[2], "");  // blanks only
}

INSTANTIATE_TEST_SUITE_P(Tab, ConsoleTab,
                         ::testing::Values(TabCase{"from_0", 0, 2, 8}, TabCase{"from_3", 3, 2, 8},
                                           TabCase{"from_7", 7, 2, 8}, TabCase{"from_8", 8, 2, 16},
                                           TabCase{"from_75", 75, 3, 0},
                                           TabCase{"from_79", 79, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, ConsoleWriteShowsControlBytesAsGlyphs) {
    for (uint8_t byte : {uint8_t(27), uint8_t(1), uint8_t(12), uint8_t(255)}) {
        host::console_write(byte);
    }
    EXPECT_EQ(screen_character(0, 0), 27);
    EXPECT_EQ(screen_character(0, 1), 1);
    EXPECT_EQ(screen_character(0, 2), 12);
    EXPECT_EQ(screen_character(0, 3), 255);
    EXPECT_EQ(cursor_column(), 4);
}

TEST_F(ConsoleTest, ConsoleWriteCarriesOutTheTeletypeControls) {
    for (char byte : std::string("ab\bc\n\rd\a")) {
        host::console_write(uint8_t(byte));
    }
    EXPECT_EQ(screen_rows()[0], "ac");
    EXPECT_EQ(screen_rows()[1], "d");
    EXPECT_EQ(bells_rung(), 1);
}

TEST_F(ConsoleTest, OutputCharReachesTheScreenThroughStandardOutput) {
    for (char byte : std::string("Hi\tthere\n\r")) {
        services::output_char(uint8_t(byte));
    }
    EXPECT_EQ(screen_rows()[0], "Hi      there");
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(cursor_column(), 0);
}

// ---- 08h -----------------------------------------------------------------

TEST_F(ConsoleTest, ReadKeyGivesPlainKeysAndExtendedKeysInTwoCalls) {
    feed_keys(std::string("Q\0;q", 4));
    EXPECT_EQ(services::read_key_no_echo(), 'Q');
    EXPECT_EQ(services::read_key_no_echo(), 0);
    EXPECT_EQ(services::read_key_no_echo(), 59);  // F1
    EXPECT_EQ(services::read_key_no_echo(), 'q');
    EXPECT_EQ(screen_rows()[0], "");  // no echo
}

TEST_F(ConsoleTest, ReadKeyLeavesTheScanCodeForTheNextReader) {
    feed_keys(std::string("\0D", 2));
    EXPECT_EQ(services::read_key_no_echo(), 0);
    EXPECT_EQ(host::system_state().pending_keys, "D");  // travels to a child
}

TEST_F(ConsoleTest, ReadKeyCtrlCEndsTheProgramWithType1) {
    feed_keys("\x03x");
    try {
        services::read_key_no_echo();
        FAIL() << "the program went on after Ctrl-C";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.termination_type, 1);
        EXPECT_FALSE(ended.keyboard_input_ended);
    }
    EXPECT_EQ(screen_rows()[0], "^C");
}

TEST_F(ConsoleTest, ReadKeyAtTheEndOfInputEndsTheProgram) {
    try {
        services::read_key_no_echo();
        FAIL() << "a key was read from no input";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.termination_type, 1);
        EXPECT_TRUE(ended.keyboard_input_ended);
    }
    EXPECT_TRUE(host::system_state().keyboard_input_ended);
}

// ---- 0Ah -----------------------------------------------------------------

// A line-input record with canary bytes behind its maximum, as the run time
// lays it over a 128-byte text and two bytes more.
struct LineRecord {
    static constexpr size_t CANARY = 16;
    std::array<uint8_t, 130 + CANARY> bytes{};

    explicit LineRecord(uint8_t maximum) {
        bytes.fill(0xA5);
        bytes[0] = maximum;
    }
    std::string text() const {
        return std::string(bytes.begin() + 2, bytes.begin() + 2 + bytes[1]);
    }
    // Every byte behind the room the maximum gives (count, text, CR) is intact.
    bool canaries_intact() const {
        for (size_t i = size_t(bytes[0]) + 2; i < bytes.size(); ++i) {
            if (bytes[i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

struct LineCase {
    const char* name;
    std::string keys;
    std::string expected_text;
    std::string expected_row0;
    std::string expected_row1;
};

// A failure names the row, not its bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class LineInput : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineInput, StoresAndEchoes) {
    const LineCase& c = GetParam();
    feed_keys(c.keys);
    LineRecord record(128);
    services::read_line_buffered(record.bytes.data());
    EXPECT_EQ(record.text(), c.expected_text);
    EXPECT_EQ(record.bytes[2 + record.bytes[1]], '\r');
    EXPECT_EQ(screen_rows()[0], c.expected_row0);
    EXPECT_EQ(screen_rows()[1], c.expected_row1);
    EXPECT_EQ(cursor_column(), 0);  // the echoed carriage return
    EXPECT_EQ(bells_rung(), 0);
    EXPECT_TRUE(record.canaries_intact());
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Line, LineInput,
    ::testing::Values(LineCase{"empty", "\r", "", "", ""},
                      LineCase{"typing", "Hello, world\r", "Hello, world", "Hello, world", ""},
                      LineCase{"blanks_kept", "  1 \r", "  1 ", "  1", ""},
                      LineCase{"backspace", "abx\bc\r", "abc", "abc", ""},
                      LineCase{"backspace_on_empty_line", "\b\ba\r", "a", "a", ""},
                      LineCase{"control_byte_as_caret", "a\x01z\r", "a\x01z", "a^Az", ""},
                      LineCase{"backspace_over_caret_takes_two", "a\x01\b\r", "a", "a", ""},
                      LineCase{"byte_127_as_glyph", "\x7F\r", "\x7F", "\x7F", ""},
                      LineCase{"tab_to_the_next_stop", "a\tb\r", "a\tb", "a       b", ""},
                      LineCase{"backspace_over_tab_goes_back_to_it", "ab\t\bc\r", "abc", "abc", ""},
                      LineCase{"high_bytes", "\xCD\xFF\r", "\xCD\xFF", "\xCD\xFF", ""},
                      LineCase{"line_feed_ignored", "a\nb\r", "ab", "ab", ""},
                      LineCase{"escape_starts_again", "abc\x1Bxy\r", "xy", "abc\\", "xy"},
                      LineCase{"extended_key_ignored", "a\0;b\0Hc\r"s, "abc", "abc", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, LineInputTakes127CharactersAndRefusesTheRestWithABell) {
    feed_keys(std::string(127, 'a') + "bc\r");
    LineRecord record(128);
    services::read_line_buffered(record.bytes.data());
    EXPECT_EQ(record.bytes[1], 127);
    EXPECT_EQ(record.text(), std::string(127, 'a'));
    EXPECT_EQ(record.bytes[129], '\r');
    EXPECT_EQ(bells_rung(), 2);
    EXPECT_TRUE(record.canaries_intact());
}

TEST_F(ConsoleTest, LineInputKeepsASmallMaximum) {
    feed_keys("abcdef\bX\r");
    LineRecord record(4);
    services::read_line_buffered(record.bytes.data());
    EXPECT_EQ(record.text(), "abX");
    EXPECT_EQ(record.bytes[5], '\r');
    EXPECT_EQ(bells_rung(), 3);
    EXPECT_EQ(screen_rows()[0], "abX");
    EXPECT_TRUE(record.canaries_intact());
}

TEST_F(ConsoleTest, LineInputWithMaximumZeroReadsNothing) {
    feed_keys("a\r");
    LineRecord record(0);
    services::read_line_buffered(record.bytes.data());
    EXPECT_EQ(record.bytes[1], 0);
    EXPECT_EQ(host::system_state().pending_keys, "a\r");
    EXPECT_TRUE(record.canaries_intact());
}

TEST_F(ConsoleTest, LineInputCtrlCEndsTheProgramWithType1) {
    feed_keys("ab\x03rest\r");
    LineRecord record(128);
    try {
        services::read_line_buffered(record.bytes.data());
        FAIL() << "the line was taken after Ctrl-C";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.termination_type, 1);
        EXPECT_FALSE(ended.keyboard_input_ended);
    }
    EXPECT_EQ(screen_rows()[0], "ab^C");
    EXPECT_EQ(cursor_row(), 1);
}

TEST_F(ConsoleTest, LineInputAtTheEndOfInputEndsTheProgram) {
    feed_keys("ab");
    LineRecord record(128);
    try {
        services::read_line_buffered(record.bytes.data());
        FAIL() << "a line was taken from input without its Enter";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.termination_type, 1);
        EXPECT_TRUE(ended.keyboard_input_ended);
    }
}

// ---- snapshots -----------------------------------------------------------

class SnapshotTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        directory = temporary.path().string();
        host::launcher_settings().screens_directory = directory;
    }

    std::string read(const std::string& name) const {
        std::ifstream file(directory + "/" + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    harness::TemporaryDirectory temporary{"screens"};
    std::string directory;
};

TEST_F(SnapshotTest, FileHoldsTheRowsAsUtf8AndTheCursor) {
    for (uint8_t byte : {uint8_t('A'), uint8_t(205), uint8_t(255), uint8_t(1), uint8_t(' ')}) {
        bios::teletype(byte, 0);
    }
    bios::set_cursor(0, 24, 0);
    bios::teletype(0, 0);
    bios::teletype('Z', 0);
    bios::set_cursor(0, 11, 37);
    host::take_screen_snapshot();

    std::string expected = "A\u2550 \u263A\n";
    for (int row = 1; row < 24; ++row) {
        expected += "\n";
    }
    expected += " Z\ncursor 12,38\nbells 0\n";
    EXPECT_EQ(read("001.txt"), expected);
    EXPECT_EQ(host::system_state().screens_taken, 1u);
}

// The cells file tells what the text cannot: character 255 and 0 from a
// blank, and each cell's attribute.
TEST_F(SnapshotTest, CellsFileHoldsEveryCharacterAndAttribute) {
    bios::write_char_attribute(255, 0, 0x1E, 1);
    bios::set_cursor(0, 24, 78);
    bios::write_char_attribute(0, 0, 0x70, 1);
    bios::set_cursor(0, 24, 79);
    bios::write_char_attribute('Q', 0, 0x07, 1);
    host::take_screen_snapshot();

    const std::string cells = read("001.cells");
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_EQ(uint8_t(cells[0]), 255);
    EXPECT_EQ(uint8_t(cells[1]), 0x1E);
    EXPECT_EQ(cells[2], ' ');
    EXPECT_EQ(cells[3], 0x07);
    const size_t second_last = (24 * 80 + 78) * 2;
    EXPECT_EQ(cells[second_last], '\0');
    EXPECT_EQ(cells[second_last + 1], 0x70);
    EXPECT_EQ(cells[second_last + 2], 'Q');
    EXPECT_EQ(cells[second_last + 3], 0x07);
}

// Each snapshot counts the bells rung since the one before it.
TEST_F(SnapshotTest, BellsAreCountedPerSnapshot) {
    host::take_screen_snapshot();
    bios::teletype('\a', 0);
    host::console_write(7);
    host::take_screen_snapshot();
    host::take_screen_snapshot();
    EXPECT_NE(read("001.txt").find("\nbells 0\n"), std::string::npos);
    EXPECT_NE(read("002.txt").find("\nbells 2\n"), std::string::npos);
    EXPECT_NE(read("003.txt").find("\nbells 0\n"), std::string::npos);
}

TEST_F(SnapshotTest, NumbersGrowBeyondThreeDigits) {
    host::system_state().screens_taken = 999;
    host::take_screen_snapshot();
    EXPECT_TRUE(std::filesystem::exists(directory + "/1000.txt"));
}

TEST_F(SnapshotTest, NothingIsWrittenWhenSnapshotsAreOff) {
    host::launcher_settings().screens_directory.clear();
    host::take_screen_snapshot();
    EXPECT_EQ(host::system_state().screens_taken, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(SnapshotTest, OneSnapshotPerKeyboardReadExtendedKeysIncluded) {
    feed_keys(std::string("\0;x", 3) + "ok\r");
    services::read_key_no_echo();
    services::read_key_no_echo();  // the scan code: the same key
    EXPECT_EQ(host::system_state().screens_taken, 1u);
    services::read_key_no_echo();
    EXPECT_EQ(host::system_state().screens_taken, 2u);
    bios::teletype('>', 0);
    LineRecord record(128);
    services::read_line_buffered(record.bytes.data());
    EXPECT_EQ(host::system_state().screens_taken, 3u);
    // The snapshot shows the screen as the read began, before the echo.
    EXPECT_EQ(read("003.txt").substr(0, 2), ">\n");
    EXPECT_EQ(read("003.txt").substr(read("003.txt").size() - 19), "cursor 1,2\nbells 0\n");
}

}  // namespace
