// The run time's single state record with its load-time values, and the
// constant texts the console operations echo.
#include "runtime/runtime_state.h"

// Constant-initialised: no code runs before runtime_start.
RuntimeState runtime_state = {
    .errorlevel = 0,
    .dta = {},
    .scratch = {},
    .scratch_spill = {},
    .colour_attribute = 7,  // light grey on black
    .output_mode = OutputMode::BIOS,
    .saved_output_mode = OutputMode::NOT_SAVED,
    .escape_params = {},
    .escape_next_slot = 0,
    .cursor_sequence = {CHAR_ESCAPE, '['},
    .launcher =
        {
            .exec_block = {},
            // An unopened block: current drive, blank name and extension.
            .fcb1 = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
            .fcb2 = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
            .path_buffer = {},
            .interpreter_path = {},
            .path_value_offset = 0,
            .path_cursor = 0,
            .command = nullptr,
            .tail_record = nullptr,
        },
    .name_position = 0,
    .cd_drive = 0,
    .cd_text = {0, ':', '\\'},  // the letter is set at each show
    .destination_name = {},
    .directory_probe = {},
    .saved_transfer_address = {},
    .copy_buffer_segment = 0,
    .copy_buffer_size = 0,
    .copy_when = CopyWhen::ALWAYS,
    .full_source = {},
    .full_destination = {},
    .copy_work_directory = {},
    .copy_work_a = {},
    .copy_work_b = {},
    .copy_work = {nullptr, nullptr, nullptr, 0, 0, false, nullptr},
    .move_source = {},
    .move_target = {},
    .work = {nullptr, nullptr, nullptr, 0, 0, false, nullptr},
    .work_path = {},
    .work_path_a = {},
    .work_path_b = {},
    .set_aside_name = {},
    .set_aside_error = 0,
};

// The buffers the scripts name, in the state record; constant-initialised too.
char* const scratch = runtime_state.scratch;
char* const command_tail = runtime_state.dta.tail.command_tail;
uint16_t& errorlevel = runtime_state.errorlevel;

const char NEWLINE_TEXT[] = {CHAR_LINE_FEED, CHAR_CARRIAGE_RETURN, 0};
const char CLEAR_SCREEN_TEXT[] = {CHAR_ESCAPE, '[', '2', 'J', 0};
const char BLANK_LINE_TEXT[] = {CHAR_BLANK_GLYPH, 0};
const char BELL_TEXT[] = {CHAR_BELL, 0};
const char PAUSE_TEXT[] = "Strike a key when ready . . .";
