// The console statements built on echo_text, and the keyboard reads.
#include "dos/texts.h"
#include "runtime/runtime_state.h"

namespace {

// DOS line input's maximum byte: 127 characters and the carriage return.
constexpr uint8_t LINE_MAXIMUM = 128;

// Room for the longest decimal text format_long writes, with its NUL.
constexpr uint16_t NUMBER_TEXT_SIZE = 12;

}  // namespace

void echo_line(const char* text) {
    echo_text(text);
    echo_text(NEWLINE_TEXT);
}

void echo_blank() {
    echo_line(BLANK_LINE_TEXT);
}

void clear_screen() {
    echo_text(CLEAR_SCREEN_TEXT);
}

void locate(const char* row, const char* column) {
    char row_text[NUMBER_TEXT_SIZE];
    char column_text[NUMBER_TEXT_SIZE];
    format_long(parse_long(row), row_text);
    format_long(parse_long(column), column_text);

    // ESC, "[", row, ";", column, "H", NUL: coordinates too long for the
    // sequence's 14 bytes move nothing.
    const uint16_t row_length = dos::length_to_nul(row_text);
    const uint16_t column_length = dos::length_to_nul(column_text);
    if (2u + row_length + 1u + column_length + 2u > CURSOR_SEQUENCE_SIZE) {
        return;
    }
    char* sequence = runtime_state.cursor_sequence;
    uint16_t at = 2;  // behind ESC and "["
    for (uint16_t i = 0; i < row_length; ++i) {
        sequence[at++] = row_text[i];
    }
    sequence[at++] = ';';
    for (uint16_t i = 0; i < column_length; ++i) {
        sequence[at++] = column_text[i];
    }
    sequence[at++] = 'H';
    sequence[at] = 0;
    echo_text(sequence);
}

void set_colour(const char* attribute) {
    runtime_state.colour_attribute = static_cast<uint8_t>(parse_long(attribute));
}

void use_bios_output() {
    runtime_state.output_mode = OutputMode::BIOS;
}

void use_dos_output() {
    runtime_state.output_mode = OutputMode::DOS;
}

void save_output_mode() {
    runtime_state.saved_output_mode = runtime_state.output_mode;
}

void restore_output_mode() {
    runtime_state.output_mode = runtime_state.saved_output_mode;
}

void read_line(char* variable) {
    // The 130-byte record lies over scratch and the two bytes behind it:
    // maximum, count, up to 127 characters and the carriage return.
    uint8_t* record = reinterpret_cast<uint8_t*>(runtime_state.scratch);
    static_assert(offsetof(RuntimeState, scratch_spill) ==
                      offsetof(RuntimeState, scratch) + SCRIPT_STRING_SIZE,
                  "the line-input record needs the two bytes behind scratch");
    record[0] = LINE_MAXIMUM;
    record[1] = 0;
    services::read_line_buffered(record);
    services::output_char(CHAR_LINE_FEED);

    uint8_t count = record[1];
    if (count > LINE_MAXIMUM - 1) {
        count = LINE_MAXIMUM - 1;
    }
    record[2 + count] = 0;  // in place of the carriage return
    text_copy(reinterpret_cast<const char*>(record + 2), variable);
}

void get_key() {
    const uint8_t character = services::read_key_no_echo();
    if (character == 0) {
        errorlevel = static_cast<uint16_t>(services::read_key_no_echo() * 256u);
    } else {
        errorlevel = character;
    }
}

void pause() {
    echo_line(PAUSE_TEXT);
    // An extended key comes as 0 and its scan code: both belong to this key,
    // or the scan code would answer the next question.
    if (services::read_key_no_echo() == 0) {
        services::read_key_no_echo();
    }
}

void pause_for_disk() {
    pause();
    services::reset_disks();
}

void pause_statement() {
    pause();
}
