// The keyboard of the virtual DOS. Keys come first from the keys already read
// (SystemState::pending_keys, which travels to a child and back), then from
// the terminal in raw mode, decoded into DOS key codes (key_decoding.cpp),
// or from redirected standard input, byte by byte exactly as DOS reads a
// redirected file.
#include "platform/host/keyboard.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/host/disks.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"

namespace host {

namespace {

// How long the rest of an escape sequence may take to arrive: a person
// cannot type a second key this fast after Esc, a terminal always sends the
// whole sequence well within it.
constexpr int ESCAPE_WAIT_MS = 30;
// Keys read ahead at console output wait in pending_keys, which travels to
// every child: a paste of megabytes is read from the terminal as it is
// used, not all at once.
constexpr size_t READ_AHEAD_LIMIT = 4096;

// Standard input is redirected: one byte per read, so that a child process
// started later finds the rest of the input where this one left it.
int read_redirected_byte() {
    for (;;) {
        uint8_t byte = 0;
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) {
            return byte;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

// Waits for the terminal to have bytes. timeout_ms -1 waits for ever (and
// redraws the screen after a resize); gives false when the time ran out.
bool wait_for_terminal(int timeout_ms) {
    for (;;) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int n = poll(&fd, 1, timeout_ms);
        if (n > 0) {
            return true;
        }
        if (n == 0) {
            return false;
        }
        if (errno != EINTR) {
            return true;  // let the read report the failure
        }
        if (terminal_resize_pending()) {
            terminal_flush();
        }
    }
}

// Appends what the terminal has ready to raw; false at its end.
bool read_terminal_bytes(std::string& raw) {
    char buffer[64];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            raw.append(buffer, size_t(n));
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

const std::vector<KeySequence>& decoding_table() {
    static const std::vector<KeySequence> table = [] {
        terminal_prepare();
        return terminal_key_sequences();
    }();
    return table;
}

// Set while the rest of a sequence cut at MAX_SEQUENCE_BYTES is dropped.
bool g_dropping_cut_sequence = false;

// The bytes at the start of raw that still belong to a cut sequence: its
// parameter bytes and its final byte.
size_t rest_of_cut_sequence(std::string_view raw) {
    size_t i = 0;
    while (i < raw.size() && is_csi_parameter(uint8_t(raw[i]))) {
        ++i;
    }
    if (i < raw.size()) {
        g_dropping_cut_sequence = false;
        if (is_final(uint8_t(raw[i]))) {
            ++i;
        }
    }
    return i;
}

// Ctrl-F4 changes the disks; what the drives then hold shows for a moment
// on the bottom row of the terminal, and the screen's own row comes back
// at the next key or when the moment has passed.
constexpr int DISK_NOTICE_MS = 1500;
bool g_disk_notice_shown = false;

void show_disk_notice() {
    if (!launcher_settings().terminal_active) {
        return;
    }
    ScreenState& screen = system_state().screen;
    const auto row = screen.cells[SCREEN_ROWS - 1];
    const std::string text = " Disk changed: " + disks_in_drives();
    for (size_t column = 0; column < size_t(SCREEN_COLUMNS); ++column) {
        screen.cells[SCREEN_ROWS - 1][column] = {uint8_t(column < text.size() ? text[column] : ' '),
                                                 0x70};
    }
    terminal_flush();
    screen.cells[SCREEN_ROWS - 1] = row;
    g_disk_notice_shown = true;
}

// A key decoded: Ctrl-F4 changes the disks (it is still a key for the
// program when no drive has more than one); true when the key is used up.
bool took_disk_change(const std::string& key) {
    if (key != key_of(SCAN_CTRL_F4)) {
        return false;
    }
    switch (change_disks()) {
    case DiskChange::CHANGED:
        show_disk_notice();
        return true;
    case DiskChange::FILE_OPEN:
        terminal_bell();
        return true;
    case DiskChange::NO_DRIVE_CHANGES:
        break;
    }
    return false;
}

// Reads from the terminal until at least one whole key is decoded, and
// appends every key decoded to pending_keys. The terminal is read in chunks:
// what is read ahead stays in pending_keys, which a child inherits.
// Gives false at the end of the terminal's input.
bool read_terminal_keys(std::string& pending) {
    std::string raw;
    if (!read_terminal_bytes(raw)) {
        return false;
    }
    while (!raw.empty()) {
        if (g_dropping_cut_sequence) {
            raw.erase(0, rest_of_cut_sequence(raw));
            continue;
        }
        DecodeResult result = decode_terminal_key(raw, false, decoding_table());
        if (result.status == DecodeStatus::NEED_MORE) {
            if (wait_for_terminal(ESCAPE_WAIT_MS) && read_terminal_bytes(raw)) {
                continue;
            }
            result = decode_terminal_key(raw, true, decoding_table());
        }
        if (result.status == DecodeStatus::KEY) {
            if (!took_disk_change(result.key)) {
                pending += result.key;
            }
        } else if (result.status == DecodeStatus::UNTYPABLE) {
            terminal_bell();
        } else if (result.status == DecodeStatus::TOO_LONG) {
            g_dropping_cut_sequence = true;
        }
        raw.erase(0, result.consumed);
    }
    return true;
}

}  // namespace

bool keyboard_poll_into_pending() {
    auto& state = system_state();
    if (!launcher_settings().terminal_active || state.keyboard_input_ended) {
        return false;
    }
    bool any = false;
    while (state.pending_keys.size() < READ_AHEAD_LIMIT && wait_for_terminal(0)) {
        if (!read_terminal_keys(state.pending_keys)) {
            break;
        }
        any = true;
    }
    return any;
}

int keyboard_read_byte() {
    auto& state = system_state();
    while (state.pending_keys.empty()) {
        if (state.keyboard_input_ended) {
            return -1;
        }
        if (launcher_settings().terminal_active) {
            // Nothing more is coming without the person: they must see
            // every key drawn (and a paste drawn whole) before the wait; a
            // disk notice stays for its moment first.
            if (g_disk_notice_shown) {
                g_disk_notice_shown = false;
                wait_for_terminal(DISK_NOTICE_MS);
            }
            terminal_flush();
            wait_for_terminal(-1);
            if (!read_terminal_keys(state.pending_keys)) {
                return -1;
            }
        } else {
            const int byte = read_redirected_byte();
            if (byte != 0) {
                return byte;
            }
            // A NUL starts an extended key: its scan code is the next byte.
            const int scan = read_redirected_byte();
            if (scan < 0) {
                return byte;
            }
            if (!took_disk_change(key_of(uint8_t(scan)))) {
                state.pending_keys.push_back(char(scan));
                return byte;
            }
        }
    }
    const uint8_t byte = uint8_t(state.pending_keys.front());
    state.pending_keys.erase(0, 1);
    return byte;
}

}  // namespace host
