// The keyboard (keyboard.cpp): the keys already read, then the terminal's
// byte sequences for function and cursor keys turned into DOS's extended key
// codes (0, then the scan code), or redirected standard input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// DOS scan codes of the extended keys the terminal can send.
enum ScanCode : uint8_t {
    SCAN_F1 = 59,
    SCAN_F10 = 68,
    SCAN_F11 = 133,
    SCAN_F12 = 134,
    SCAN_HOME = 71,
    SCAN_UP = 72,
    SCAN_PAGE_UP = 73,
    SCAN_LEFT = 75,
    SCAN_RIGHT = 77,
    SCAN_END = 79,
    SCAN_DOWN = 80,
    SCAN_PAGE_DOWN = 81,
    SCAN_INSERT = 82,
    SCAN_DELETE = 83,
    // F1 to F10 with Shift, Ctrl or Alt held: ten codes from each of these.
    SCAN_SHIFT_F1 = 84,
    SCAN_CTRL_F1 = 94,
    SCAN_ALT_F1 = 104,
    // F11 and F12 with each: these and the next.
    SCAN_SHIFT_F11 = 135,
    SCAN_CTRL_F11 = 137,
    SCAN_ALT_F11 = 139,
    // The key that changes the disks (disks.h) rather than reach a program.
    SCAN_CTRL_F4 = SCAN_CTRL_F1 + 3,
};

// One byte sequence of a terminal and the key it stands for.
struct KeySequence {
    std::string bytes;
    uint8_t scan_code;
};

// The common ANSI and xterm forms of the extended keys, known whatever
// terminfo says.
const std::vector<KeySequence>& ansi_key_sequences();

// The terminal's own sequences from terminfo (kf1..kf12, kcuu1, ...), then
// the ANSI forms. Needs setupterm to have run; without terminfo, the ANSI
// forms alone.
std::vector<KeySequence> terminal_key_sequences();

enum class DecodeStatus {
    KEY,        // `key` holds the DOS bytes of one key, `consumed` input bytes
    NEED_MORE,  // the input is the start of a sequence: wait for more bytes
    IGNORED,    // `consumed` bytes form a sequence with no DOS key: drop them
    TOO_LONG,   // `consumed` bytes begin a sequence longer than any key's:
                // drop them and the rest of it, up to its final byte
    UNTYPABLE,  // `consumed` bytes are a character code page 437 lacks, or
                // no UTF-8: nothing is typed, the bell rings
};

// The longest escape sequence waited for: no key's is longer, so a longer
// one is cut here rather than scanned again as every byte of it arrives.
constexpr size_t MAX_SEQUENCE_BYTES = 32;

struct DecodeResult {
    DecodeStatus status;
    size_t consumed;
    std::string key;  // "\x1B", "A", or "\0" and a scan code
};

// The DOS bytes of an extended key: NUL, then its scan code.
std::string key_of(uint8_t scan_code);

// The bytes of a control sequence (ESC [ parameters final): its parameter
// and intermediate bytes, and the byte that ends it.
bool is_csi_parameter(uint8_t byte);
bool is_final(uint8_t byte);

// Decodes the first key of a terminal's bytes. `input_complete` says that no
// more bytes are coming soon (the short wait after an escape has passed), so
// a lone escape is the Esc key. DEL (127) is Backspace (8) and a line feed
// is Enter (13), as a terminal in raw mode sends them. An unknown CSI or SS3
// sequence (ESC [ ... final, ESC O x) is dropped as a whole rather than
// typed; ESC followed by any other byte is the Esc key, the byte following as
// a key of its own. Bytes from 128 up are UTF-8, as the terminal types: a
// character becomes its code page 437 byte. `input` must not be empty.
DecodeResult decode_terminal_key(std::string_view input, bool input_complete,
                                 const std::vector<KeySequence>& sequences);

// Reads, without waiting for a key, whatever the terminal has ready into
// pending_keys (decoded). Gives true if it read anything. Does nothing when
// the keyboard is not a terminal: redirected input is never read ahead.
bool keyboard_poll_into_pending();

// One byte from the keyboard, waiting for it. Gives -1 at the end of
// redirected input. Ctrl-F4 (from redirected input: a NUL byte and its scan
// code) changes the disks when a drive holds more than one and reaches no
// program then; a refused change rings the bell.
int keyboard_read_byte();

}  // namespace host
