// DOS's console character services: CON output (02h and writes to a handle
// that is CON), key without echo (08h) and buffered line input (0Ah), on the
// virtual screen and the keyboard of keyboard.cpp.
#include "platform/host/console.h"
#include "dos/characters.h"
#include "platform/host/keyboard.h"
#include "platform/host/process.h"
#include "platform/host/snapshots.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/services.h"

namespace host {

namespace {

using dos::BACKSPACE;
using dos::BELL;
using dos::CARRIAGE_RETURN;
using dos::CTRL_C;
using dos::ESCAPE;
using dos::LINE_FEED;
using dos::TAB;
constexpr int TAB_WIDTH = 8;

// A keyboard read begins: what the person sees now is recorded and drawn.
void begin_keyboard_read() {
    take_screen_snapshot();
    terminal_flush();
}

// A key for a DOS read; the end of the input ends the program as a Ctrl-C
// would, with the end noted for the launcher.
uint8_t next_key() {
    const int key = keyboard_read_byte();
    if (key < 0) {
        system_state().keyboard_input_ended = true;
        end_by_ctrl_c();
    }
    return uint8_t(key);
}

void echo_text(const char* text) {
    for (; *text != '\0'; ++text) {
        console_write(uint8_t(*text));
    }
}

// The cursor as a position counted along the screen.
int cursor_position() {
    const uint16_t cursor = bios::get_cursor(0);
    return (cursor >> 8) * SCREEN_COLUMNS + (cursor & 0xFF);
}

// Echoes a character typed into a line, as DOS shows it: a tab up to the
// next tab stop, other control characters as a caret and the letter. Gives
// the columns the echo took, which a backspace takes back.
int echo_typed(uint8_t character) {
    const int before = cursor_position();
    if (character == TAB) {
        console_write(TAB);
    } else if (character < 32) {
        console_write('^');
        console_write(uint8_t(character + 64));
    } else {
        console_write(character);
    }
    // On the last row the screen scrolls instead of the cursor moving down.
    const int moved = cursor_position() - before;
    return moved > 0 ? moved : moved + SCREEN_COLUMNS;
}

}  // namespace

void check_for_ctrl_c() {
    auto& state = system_state();
    if (!launcher_settings().terminal_active) {
        return;
    }
    keyboard_poll_into_pending();
    if (!state.pending_keys.empty() && uint8_t(state.pending_keys.front()) == CTRL_C) {
        state.pending_keys.erase(0, 1);
        end_by_ctrl_c();
    }
}

void console_write(uint8_t byte) {
    switch (byte) {
    case TAB: {
        // The cursor's column decides where the next tab stop is, as the
        // console driver keeps no column of its own on the screen.
        do {
            bios::teletype(' ', 0);
        } while (bios::get_cursor(0) % 256 % TAB_WIDTH != 0);
        break;
    }
    default:
        // Carriage return, line feed, backspace and the bell act in the
        // teletype; every other byte, control bytes included, is a glyph.
        bios::teletype(byte, 0);
        break;
    }
}

}  // namespace host

namespace services {

void output_char(uint8_t character) {
    host::check_for_ctrl_c();
    write_handle(HANDLE_STDOUT, &character, 1);
}

uint8_t read_key_no_echo() {
    auto& state = host::system_state();
    // The read after one that gave 0 delivers the scan code waiting in
    // pending_keys: the same key, so no new read begins.
    if (!state.scan_code_next || state.pending_keys.empty()) {
        host::begin_keyboard_read();
    }
    state.scan_code_next = false;
    const uint8_t key = host::next_key();
    if (key == host::CTRL_C) {
        host::end_by_ctrl_c();
    }
    state.scan_code_next = key == 0;
    return key;
}

void read_line_buffered(uint8_t* record) {
    using namespace host;
    const uint8_t maximum = record[0];
    if (maximum == 0) {
        record[1] = 0;  // no room even for the carriage return
        return;
    }
    begin_keyboard_read();
    system_state().scan_code_next = false;
    uint8_t* text = record + 2;
    int count = 0;        // never more than maximum - 1: the carriage return needs its byte
    uint8_t widths[256];  // the columns each stored character's echo took
    for (;;) {
        const uint8_t key = next_key();
        switch (key) {
        case CARRIAGE_RETURN:
            text[count] = CARRIAGE_RETURN;
            record[1] = uint8_t(count);
            console_write(CARRIAGE_RETURN);
            return;
        case CTRL_C:
            end_by_ctrl_c();
        case LINE_FEED:
            break;
        case BACKSPACE:
            if (count > 0) {
                --count;
                for (int i = widths[count]; i > 0; --i) {
                    echo_text("\b \b");
                }
            }
            break;
        case ESCAPE:
            echo_text("\\\r\n");
            count = 0;
            break;
        case 0:
            next_key();  // the scan code of an extended key: no editing keys here
            break;
        default:
            if (count >= maximum - 1) {
                console_write(BELL);
                break;
            }
            text[count] = key;
            widths[count++] = uint8_t(echo_typed(key));
            break;
        }
    }
}

}  // namespace services
