// keep_row_above_cursor: what a child program last wrote on the screen, kept
// in a variable so that a script can show it again after it cleared the
// screen.
#include "runtime/runtime_state.h"

namespace {

constexpr uint8_t SCREEN_COLUMNS = 80;
constexpr uint8_t PAGE = 0;

}  // namespace

void keep_row_above_cursor(char* variable) {
    variable[0] = 0;
    const uint16_t cursor = bios::get_cursor(PAGE);
    const uint8_t row = static_cast<uint8_t>(cursor >> 8);
    const uint8_t column = static_cast<uint8_t>(cursor);
    if (row == 0) {
        return;
    }
    uint16_t length = 0;
    for (uint8_t c = 0; c < SCREEN_COLUMNS; ++c) {
        bios::set_cursor(PAGE, static_cast<uint8_t>(row - 1), c);
        uint8_t character = static_cast<uint8_t>(bios::read_char_attribute(PAGE));
        // Echoed again later: no control character may act (a bell, a
        // line feed, an escape sequence).
        if (character < ' ') {
            character = ' ';
        }
        variable[c] = static_cast<char>(character);
        if (character != ' ') {
            length = static_cast<uint16_t>(c + 1);
        }
    }
    variable[length] = 0;
    // Nor may one of echo_text's own sequences (a backslash before '#', or
    // two before a code): a backslash that would begin one is shown as '?'.
    for (uint16_t i = 0; i + 1 < length; ++i) {
        if (variable[i] == '\\' && (variable[i + 1] == '#' || variable[i + 1] == '\\')) {
            variable[i] = '?';
        }
    }
    bios::set_cursor(PAGE, row, column);
}
