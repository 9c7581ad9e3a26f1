// echo_text: every text the programs show passes through here. In BIOS
// output mode the clear-screen and cursor-position sequences are carried out
// here, so that no console driver is needed; in DOS output mode every byte
// goes to standard output as it is.
#include "runtime/runtime_state.h"

namespace {

constexpr uint8_t PAGE = 0;
constexpr uint8_t ESCAPE_SLOTS = 2;

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// One character through the BIOS: printable ones first get the colour
// attribute at the cursor; the teletype shows it again and moves on (and
// carries out the control characters).
void bios_write(uint8_t character) {
    if (character >= 32) {
        bios::write_char_attribute(character, PAGE, runtime_state.colour_attribute, 1);
    }
    bios::teletype(character, PAGE);
}

// After "ESC[": reads up to two numeric parameters and carries out "2J" or
// "H". Gives the position after what it consumed; a final byte it does not
// carry out is left for the caller to write.
const char* interpret_sequence(const char* position) {
    runtime_state.escape_params[0] = 1;
    runtime_state.escape_params[1] = 1;
    runtime_state.escape_next_slot = 0;
    while (is_digit(static_cast<uint8_t>(*position))) {
        uint16_t value = 0;
        position = parse_decimal(position, &value);
        // Parameters beyond the two slots are read and dropped.
        if (runtime_state.escape_next_slot < ESCAPE_SLOTS) {
            runtime_state.escape_params[runtime_state.escape_next_slot] = value;
            ++runtime_state.escape_next_slot;
        }
        if (*position != ';') {
            break;
        }
        ++position;
    }
    if (*position == 'J' && runtime_state.escape_params[0] == 2) {
        // Setting the mode in force again clears the screen and homes the cursor.
        bios::set_video_mode(bios::get_video_mode().mode);
        return position + 1;
    }
    if (*position == 'H') {
        bios::set_cursor(PAGE, static_cast<uint8_t>(runtime_state.escape_params[0] - 1),
                         static_cast<uint8_t>(runtime_state.escape_params[1] - 1));
        return position + 1;
    }
    return position;
}

// "\\" followed by digits: the character of that decimal code. Gives the
// position after the digits.
const char* decimal_character(const char* digits, uint8_t* character) {
    uint16_t value = 0;
    const char* after = parse_decimal(digits, &value);
    *character = static_cast<uint8_t>(value);
    return after;
}

void echo_dos(const char* text) {
    while (*text != 0) {
        if (text[0] == '\\' && text[1] == '#') {
            services::output_char(CHAR_ESCAPE);
            text += 2;
        } else if (text[0] == '\\' && text[1] == '\\' && is_digit(static_cast<uint8_t>(text[2]))) {
            uint8_t character = 0;
            text = decimal_character(text + 2, &character);
            services::output_char(character);
        } else {
            services::output_char(static_cast<uint8_t>(*text));
            ++text;
        }
    }
}

void echo_bios(const char* text) {
    while (*text != 0) {
        if (text[0] == CHAR_ESCAPE && text[1] == '[') {
            text = interpret_sequence(text + 2);
        } else if (text[0] == '\\' && text[1] == '#' && text[2] == '[') {
            text = interpret_sequence(text + 3);
        } else if (text[0] == '\\' && text[1] == '\\' && is_digit(static_cast<uint8_t>(text[2]))) {
            uint8_t character = 0;
            text = decimal_character(text + 2, &character);
            bios_write(character);
        } else {
            bios_write(static_cast<uint8_t>(*text));
            ++text;
        }
    }
}

}  // namespace

void echo_text(const char* text) {
    if (runtime_state.output_mode == OutputMode::BIOS) {
        echo_bios(text);
    } else {
        echo_dos(text);
    }
}
