// Keyboard: decoding a terminal's bytes into DOS keys, the keys pending,
// and redirected input read byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/host/disks.h"
#include "platform/host/keyboard.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/harness/temporary_directory.h"
#include "tests/host/pseudo_terminal.h"

namespace {

using host::DecodeStatus;
using namespace std::string_literals;

// One row of the tables below. The name becomes the test's suffix; consumed is the number of bytes
// the caller may drop, 0 while the decoder waits for more.
struct DecodeCase {
    const char* name;
    std::string input;
    // True when no further bytes are to be expected, so a partial sequence must be settled now
    // instead of waited for.
    bool input_complete;
    DecodeStatus status;
    size_t consumed;
    // One byte for a plain key, a zero and a scan code for an extended one, empty when nothing is
    // typed.
    std::string key;
};

// A failure names the row, not its bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodeAnsi : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeAnsi, GivesTheDosKey) {
    const DecodeCase& c = GetParam();
    const host::DecodeResult result =
        host::decode_terminal_key(c.input, c.input_complete, host::ansi_key_sequences());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.consumed, c.consumed);
    EXPECT_EQ(result.key, c.key);
}

const auto NEED_MORE = DecodeStatus::NEED_MORE;
const auto KEY = DecodeStatus::KEY;
const auto IGNORED = DecodeStatus::IGNORED;
const auto TOO_LONG = DecodeStatus::TOO_LONG;
const auto UNTYPABLE = DecodeStatus::UNTYPABLE;

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeAnsi,
    ::testing::Values(DecodeCase{"letter", "a", false, KEY, 1, "a"},
                      DecodeCase{"enter", "\r", false, KEY, 1, "\r"},
                      DecodeCase{"line_feed_is_enter", "\n", false, KEY, 1, "\r"},
                      DecodeCase{"del_is_backspace", "\x7F", false, KEY, 1, "\b"},
                      DecodeCase{"ctrl_c", "\x03", false, KEY, 1, "\x03"},
                      DecodeCase{"only_the_first_key", "ab", false, KEY, 1, "a"},
                      DecodeCase{"csi_up", "\x1B[A", false, KEY, 3, "\0\x48"s},
                      DecodeCase{"ss3_down", "\x1BOB", false, KEY, 3, "\0\x50"s},
                      DecodeCase{"csi_left", "\x1B[D", false, KEY, 3, "\0\x4B"s},
                      DecodeCase{"ss3_right", "\x1BOC", false, KEY, 3, "\0\x4D"s},
                      DecodeCase{"home_tilde", "\x1B[1~", false, KEY, 4, "\0\x47"s},
                      DecodeCase{"end_letter", "\x1B[F", false, KEY, 3, "\0\x4F"s},
                      DecodeCase{"page_up", "\x1B[5~", false, KEY, 4, "\0\x49"s},
                      DecodeCase{"page_down", "\x1B[6~", false, KEY, 4, "\0\x51"s},
                      DecodeCase{"insert", "\x1B[2~", false, KEY, 4, "\0\x52"s},
                      DecodeCase{"delete", "\x1B[3~", false, KEY, 4, "\0\x53"s},
                      DecodeCase{"f1_ss3", "\x1BOP", false, KEY, 3, "\0\x3B"s},
                      DecodeCase{"f1_vt", "\x1B[11~", false, KEY, 5, "\0\x3B"s},
                      DecodeCase{"f1_linux", "\x1B[[A", false, KEY, 4, "\0\x3B"s},
                      DecodeCase{"f4_ss3", "\x1BOS", false, KEY, 3, "\0\x3E"s},
                      DecodeCase{"f5", "\x1B[15~", false, KEY, 5, "\0\x3F"s},
                      DecodeCase{"f10", "\x1B[21~", false, KEY, 5, "\0\x44"s},
                      DecodeCase{"f11", "\x1B[23~", false, KEY, 5, "\0\x85"s},
                      DecodeCase{"f12", "\x1B[24~", false, KEY, 5, "\0\x86"s},
                      DecodeCase{"ctrl_f4_xterm", "\x1B[1;5S", false, KEY, 6, "\0\x61"s},
                      DecodeCase{"ctrl_f4_ss3", "\x1BO5S", false, KEY, 4, "\0\x61"s},
                      DecodeCase{"ctrl_f4_rxvt", "\x1B[14^", false, KEY, 5, "\0\x61"s},
                      DecodeCase{"ctrl_f4_vt", "\x1B[14;5~", false, KEY, 7, "\0\x61"s},
                      DecodeCase{"shift_f1", "\x1B[1;2P", false, KEY, 6, "\0\x54"s},
                      DecodeCase{"shift_f5", "\x1B[15;2~", false, KEY, 7, "\0\x58"s},
                      DecodeCase{"alt_f10", "\x1B[21;3~", false, KEY, 7, "\0\x71"s},
                      DecodeCase{"ctrl_f11", "\x1B[23;5~", false, KEY, 7, "\0\x89"s},
                      DecodeCase{"alt_f12", "\x1B[24;3~", false, KEY, 7, "\0\x8C"s},
                      DecodeCase{"sequence_then_more", "\x1B[Axy", false, KEY, 3, "\0\x48"s},
                      DecodeCase{"lone_escape_waits", "\x1B", false, NEED_MORE, 0, ""},
                      DecodeCase{"lone_escape_is_esc", "\x1B", true, KEY, 1, "\x1B"},
                      DecodeCase{"partial_sequence_waits", "\x1B[1", false, NEED_MORE, 0, ""},
                      DecodeCase{"partial_f_key_waits", "\x1B[2", false, NEED_MORE, 0, ""},
                      DecodeCase{"escape_bracket_timed_out", "\x1B[", true, KEY, 1, "\x1B"},
                      DecodeCase{"escape_then_letter", "\x1Bx", false, KEY, 1, "\x1B"},
                      DecodeCase{"escape_escape", "\x1B\x1B", false, KEY, 1, "\x1B"},
                      DecodeCase{"unknown_csi_dropped", "\x1B[1;5A", false, IGNORED, 6, ""},
                      DecodeCase{"unknown_csi_waits", "\x1B[1;5", false, NEED_MORE, 0, ""},
                      DecodeCase{"unfinished_csi_timed_out", "\x1B[1;5", true, IGNORED, 5, ""},
                      DecodeCase{"csi_cut_by_control_byte", "\x1B[1\x03", false, IGNORED, 3, ""},
                      DecodeCase{"unknown_ss3_dropped", "\x1BOx", false, IGNORED, 3, ""},
                      DecodeCase{"csi_just_short_of_the_bound_waits",
                                 "\x1B[" + std::string(host::MAX_SEQUENCE_BYTES - 3, '1'), false,
                                 NEED_MORE, 0, ""},
                      DecodeCase{"csi_that_never_ends_is_cut", "\x1B[" + std::string(100000, '1'),
                                 false, TOO_LONG, host::MAX_SEQUENCE_BYTES, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed characters arrive as UTF-8 and enter the screen's code page 437
// byte; what that code page lacks, and what is no UTF-8, types nothing.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeAnsi,
    ::testing::Values(
        DecodeCase{"e_acute", "\xC3\xA9", false, KEY, 2, "\x82"},
        DecodeCase{"capital_c_cedilla", "\xC3\x87", false, KEY, 2, "\x80"},
        DecodeCase{"double_line", "\xE2\x95\x90", false, KEY, 3, "\xCD"},
        DecodeCase{"no_break_space_is_255", "\xC2\xA0", false, KEY, 2, "\xFF"},
        DecodeCase{"only_the_first_character", "\xC3\xA9\xC3\xA9", false, KEY, 2, "\x82"},
        DecodeCase{"euro_sign_lacking", "\xE2\x82\xAC", false, UNTYPABLE, 3, ""},
        DecodeCase{"emoji_lacking", "\xF0\x9F\x98\x80", false, UNTYPABLE, 4, ""},
        DecodeCase{"glyph_of_a_control_byte", "\xE2\x99\xAA", false, UNTYPABLE, 3, ""},
        DecodeCase{"first_byte_waits", "\xC3", false, NEED_MORE, 0, ""},
        DecodeCase{"two_of_three_wait", "\xE2\x95", false, NEED_MORE, 0, ""},
        DecodeCase{"cut_short", "\xE2\x95", true, UNTYPABLE, 2, ""},
        DecodeCase{"lead_then_ascii",
                   "\xC3"
                   "a",
                   false, UNTYPABLE, 1, ""},
        DecodeCase{"stray_continuation", "\xA9", false, UNTYPABLE, 1, ""},
        DecodeCase{"latin1_byte", "\xE9x", false, UNTYPABLE, 1, ""},
        DecodeCase{"overlong_two_bytes", "\xC0\xAF", false, UNTYPABLE, 1, ""},
        DecodeCase{"overlong_three_bytes", "\xE0\x82\xA9", false, UNTYPABLE, 3, ""},
        DecodeCase{"surrogate", "\xED\xA0\x80", false, UNTYPABLE, 3, ""},
        DecodeCase{"beyond_unicode", "\xF5\x80\x80\x80", false, UNTYPABLE, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeTable, TakesTheTerminalsOwnSequences) {
    // Each entry pairs a whole sequence with the scan code to report behind the zero: 60 is 3Ch,
    // 61 is 3Dh.
    const std::vector<host::KeySequence> table = {{"\x1B[[Z", 60}, {"\x1B[Q", 61}};
    EXPECT_EQ(host::decode_terminal_key("\x1B[[Z", false, table).key, "\0\x3C"s);
    EXPECT_EQ(host::decode_terminal_key("\x1B[Q", false, table).key, "\0\x3D"s);
    // The start of a table entry must wait, even where the bytes mean nothing in the ANSI table.
    EXPECT_EQ(host::decode_terminal_key("\x1B[[", false, table).status, NEED_MORE);
    // Not in this table: an unknown sequence.
    EXPECT_EQ(host::decode_terminal_key("\x1B[A", false, table).status, IGNORED);
}

TEST(DecodeTable, TerminalSequencesIncludeTheAnsiForms) {
    const auto table = host::terminal_key_sequences();
    // F2 in its ANSI form must work whatever sequences the terminal itself is described with.
    EXPECT_EQ(host::decode_terminal_key("\x1BOQ", false, table).key, "\0\x3C"s);
}

struct WindowCase {
    int previous_top, cursor_row, last_text_row, rows, expected_top;
};

TEST(TerminalWindow, FollowsTheCursorOnlyAsFarAsNeeded) {
    // Text down to the last row: only the cursor moves the window.
    const WindowCase cases[] = {
        {0, 24, 24, 25, 0},   {0, 24, 24, 40, 0},   // the whole screen fits
        {0, 5, 24, 10, 0},    {0, 9, 24, 10, 0},    // cursor in the window: no move
        {0, 10, 24, 10, 1},   {0, 24, 24, 10, 15},  // below it: down to the cursor
        {15, 20, 24, 10, 15}, {15, 3, 24, 10, 3},   // above it: up to the cursor
        {30, 24, 24, 10, 15}, {0, 0, 24, 1, 0},     // a window beyond the screen is pulled back
        {0, 24, 24, 1, 24},
    };
    for (const WindowCase& c : cases) {
        EXPECT_EQ(host::terminal_window_top(c.previous_top, c.cursor_row, c.last_text_row, c.rows),
                  c.expected_top)
            << "top " << c.previous_top << ", cursor " << c.cursor_row << ", rows " << c.rows;
    }
}

// A screen written anew from the top under a window left further down: the
// window rises until its last row holds the last text or the cursor, so no
// blank rows show below while text above them is hidden.
TEST(TerminalWindow, RisesOverBlankRowsBelowTheText) {
    const WindowCase cases[] = {
        {1, 9, 8, 24, 0},      // the end of an installation at 24 rows
        {15, 20, 12, 10, 11},  // held by the cursor
        {15, 16, 22, 10, 13},  // held by the text
        {15, 15, 24, 10, 15},  // text to the bottom: no move
        {10, 0, -1, 10, 0},    // a blank screen, the cursor at the top
    };
    for (const WindowCase& c : cases) {
        EXPECT_EQ(host::terminal_window_top(c.previous_top, c.cursor_row, c.last_text_row, c.rows),
                  c.expected_top)
            << "top " << c.previous_top << ", cursor " << c.cursor_row << ", text to "
            << c.last_text_row << ", rows " << c.rows;
    }
}

// Pending keys and launcher settings are shared by the whole process, so each test starts from a
// reset machine.
class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override { host::testing::reset_machine(); }
};

TEST_F(KeyboardTest, PendingKeysComeFirstThenTheEnd) {
    // The s suffix keeps the zero inside the string. Zero followed by ';' (59) is how F1 arrives,
    // and a zero byte must not be mistaken for the end, which is -1.
    host::testing::feed_keys("x\0;"s);
    EXPECT_EQ(host::keyboard_read_byte(), 'x');
    EXPECT_EQ(host::keyboard_read_byte(), 0);
    EXPECT_EQ(host::keyboard_read_byte(), 59);
    EXPECT_EQ(host::keyboard_read_byte(), -1);
}

// Redirected standard input (the keys behind the fed ones) is read one key
// per read (an extended key's NUL with its scan code), so the bytes behind
// are still there for a later program.
TEST_F(KeyboardTest, RedirectedInputIsNeverReadAhead) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], "a\0;b", 4), 4);
    close(pipe_fds[1]);
    const int saved_stdin = dup(STDIN_FILENO);
    dup2(pipe_fds[0], STDIN_FILENO);
    close(pipe_fds[0]);

    const int first = host::keyboard_read_byte();
    const int second = host::keyboard_read_byte();
    const int scan_code = host::keyboard_read_byte();
    char rest = 0;
    const ssize_t rest_read = read(STDIN_FILENO, &rest, 1);
    const int at_end = host::keyboard_read_byte();

    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(second, 0);
    EXPECT_EQ(scan_code, host::SCAN_F1);
    EXPECT_EQ(rest_read, 1);
    EXPECT_EQ(rest, 'b');
    EXPECT_EQ(at_end, -1);
}

TEST_F(KeyboardTest, PollingNeverTouchesRedirectedInput) {
    host::launcher_settings().terminal_active = false;
    // With no active terminal the poll must report nothing and take nothing, or a later program
    // would miss the bytes.
    EXPECT_FALSE(host::keyboard_poll_into_pending());
    EXPECT_TRUE(host::system_state().pending_keys.empty());
}

// ---- keys from a terminal ---------------------------------------------------

// The keyboard on a pseudo-terminal of the test's own, in raw mode as the
// launcher leaves it: what a person types is written on the other side.
class TerminalKeyboard : public KeyboardTest {
  protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        keyboard.open_as_stdin(host_tests::TerminalModes::RAW);
        // What the renderer draws before each wait is not looked at here.
        std::fflush(stdout);
        saved_stdout = dup(STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        close(nowhere);
        host::launcher_settings().terminal_active = true;
    }
    void TearDown() override {
        host::launcher_settings().terminal_active = false;
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
        keyboard.restore();
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string read_keys(int count) {
        std::string keys;
        for (int i = 0; i < count; ++i) {
            keys += char(host::keyboard_read_byte());
        }
        return keys;
    }

    host_tests::PseudoTerminalInput keyboard;
    int& master = keyboard.controller;  // what a person types is written here
    int saved_stdout = -1;
};

TEST_F(TerminalKeyboard, DecodesWhatTheTerminalSends) {
    // Up, q, F1, DEL, LF, Ctrl-Right (no DOS key), z.
    type("\x1B[Aq\x1BOP\x7F\n\x1B[1;5Cz");
    // Eight bytes: two each for Up and F1, one each for q, backspace, Enter and z. Ctrl-Right adds
    // none.
    EXPECT_EQ(read_keys(8), "\0\x48q\0\x3B\b\rz"s);
}

// Ctrl-F4 from the terminal, with a drive of two disks: the next disk goes
// in, the key reaches no program, and the screen's own bottom row is back
// after the notice.
TEST_F(TerminalKeyboard, CtrlF4ChangesTheDiskAndShowsItOnlyForAMoment) {
    harness::TemporaryDirectory disks("keyboard-disks");
    host::DriveState& b = host::system_state().drives[1];
    b.mounted = true;
    for (const char* name : {"FIRST", "SECOND"}) {
        std::filesystem::create_directory(disks / name);
        host::DiskRoot disk;
        std::string error;
        ASSERT_TRUE(host::hold_disk_root((disks / name).string(), disk, error)) << error;
        b.disks.push_back(disk);
    }
    host::system_state().screen.cells[24][0].character = 'R';
    const host::ScreenState before = host::system_state().screen;
    type("\x1B[1;5Sz");
    EXPECT_EQ(read_keys(1), "z");
    EXPECT_EQ(b.disk_in_drive, 1u);
    EXPECT_TRUE(host::system_state().screen == before);
    host::release_held_roots(b);
    b = {};
}

TEST_F(TerminalKeyboard, ALoneEscapeIsTheEscKey) {
    // Nothing follows, so the read has to give up waiting and settle for Esc.
    type("\x1B");
    EXPECT_EQ(host::keyboard_read_byte(), 27);
    type("\x1B[");
    EXPECT_EQ(host::keyboard_read_byte(), 27);
    // The bracket was not used up with the Esc and comes as a key of its own.
    EXPECT_EQ(host::keyboard_read_byte(), '[');
}

TEST_F(TerminalKeyboard, TheScanCodeWaitsInPendingKeys) {
    type("\x1B[24~");
    EXPECT_EQ(services::read_key_no_echo(), 0);
    EXPECT_EQ(host::system_state().pending_keys, "\x86");
    EXPECT_EQ(services::read_key_no_echo(), 134);
}

TEST_F(TerminalKeyboard, CtrlCWaitingAtOutputEndsTheProgram) {
    type("\x03");
    try {
        services::output_char('A');
        FAIL() << "the output went on past a Ctrl-C";
    } catch (const host::testing::ProgramEnded& ended) {
        EXPECT_EQ(ended.termination_type, 1);
    }
    EXPECT_EQ(host::testing::screen_rows()[0], "^C");
}

TEST_F(TerminalKeyboard, OtherKeysWaitingAtOutputStayForTheNextRead) {
    type("k\x03");
    services::output_char('A');
    EXPECT_EQ(host::testing::screen_rows()[0], "A");
    EXPECT_EQ(host::system_state().pending_keys, "k\x03");
    EXPECT_EQ(services::read_key_no_echo(), 'k');
}

TEST_F(TerminalKeyboard, TypedUtf8EntersCodePage437) {
    // Eight bytes typed make four keys, of two, three, two and one byte.
    type("\xC3\xA9\xE2\x95\x90\xC2\xA0!");
    EXPECT_EQ(read_keys(4), "\x82\xCD\xFF!");
    EXPECT_EQ(host::testing::bells_rung(), 0);
}

TEST_F(TerminalKeyboard, ACharacterCodePage437LacksRingsTheBellAndEntersNothing) {
    type("\xE2\x82\xACx");
    // The read does not return for the euro sign; it goes on to the next key that can be typed.
    EXPECT_EQ(host::keyboard_read_byte(), 'x');
    EXPECT_EQ(host::testing::bells_rung(), 1);
    EXPECT_TRUE(host::system_state().pending_keys.empty());
}

// A sequence that never ends is cut at MAX_SEQUENCE_BYTES and the rest of it
// dropped up to its final byte, however much of it comes: no digit of it is
// typed, and the key after it is.
TEST_F(TerminalKeyboard, AnEscapeSequenceThatNeverEndsIsCutAndDropped) {
    // The m is the final byte that closes the sequence; the z behind it is the key that must
    // survive.
    const std::string junk = "\x1B[" + std::string(256 * 1024, '7') + "mz";
    // This is far more than a terminal buffers, so the writer blocks until the keys are read. On
    // one thread the test would stall in write().
    std::thread typist([&] {
        for (size_t done = 0; done < junk.size();) {
            // A write may take just part of the data, so the loop goes on from where the last one
            // stopped.
            const ssize_t n = write(master, junk.data() + done, junk.size() - done);
            if (n <= 0) {
                return;
            }
            done += size_t(n);
        }
    });
    // Every key up to the z: none but the z, had the sequence been typed.
    std::string keys;
    // Stops at the z or at the end of input, whichever comes first.
    for (int key = 0; key != 'z' && key >= 0;) {
        key = host::keyboard_read_byte();
        keys += char(key);
    }
    // The thread uses junk by reference and must be joined before both go out of scope.
    typist.join();
    EXPECT_EQ(keys.size(), 1u) << keys.size() << " keys, the first " << keys.substr(0, 40);
    EXPECT_TRUE(host::system_state().pending_keys.empty());
}

// Console output reads ahead only so much of a long paste: the rest waits
// in the terminal, and pending_keys (which travels to every child) stays
// small.
TEST_F(TerminalKeyboard, ReadingAheadAtOutputStopsAtItsLimit) {
    type(std::string(8000, 'k'));
    host::keyboard_poll_into_pending();
    const size_t read_ahead = host::system_state().pending_keys.size();
    // The limit is 4096 bytes, which the last portion read may overshoot by fewer than 64.
    EXPECT_GE(read_ahead, 4096u);
    EXPECT_LT(read_ahead, 4096u + 64u);
    // Pending keys come first and the terminal's remainder after them, so none of the 8000 is lost
    // at the seam.
    EXPECT_EQ(read_keys(8000), std::string(8000, 'k'));
}

TEST_F(TerminalKeyboard, TheEndOfTheTerminalEndsTheInput) {
    close(master);
    // Keeps TearDown() from closing the descriptor a second time.
    master = -1;
    // With the other side gone the terminal hangs up, which must read as the end of input and not
    // as a wait without end.
    EXPECT_EQ(host::keyboard_read_byte(), -1);
}

}  // namespace
