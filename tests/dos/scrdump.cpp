// SCRDUMP: writes what a DOS machine shows at the end of a test run into a
// text file, for comparison with the virtual DOS's final screen.
//
//   SCRDUMP FILE                      the screen as it is now
//   SCRDUMP FILE PROGRAM [ARGUMENTS]  runs PROGRAM first (a full file name),
//                                     then writes the screen it left
//
// Run as a parent, it takes the screen before the command interpreter draws
// its prompt. The file holds a line "cursor ROW COLUMN" (0-based), "drive
// D:\DIRECTORY" (the current drive and its directory), "exit CODE TYPE" and
// "input BYTES" (what the program left unread of a redirected standard
// input; "-" where standard input is not a file) when a program ran; then,
// where text memory exists at B800:0000, "screen" and the 25 rows of the
// 80x25 screen (code page 437 bytes, trailing blanks removed), "attributes"
// and the 25 rows of attributes, two hex digits a cell.
#include "platform/services.h"

namespace {

constexpr uint16_t SCREEN_SEGMENT = 0xB800;
constexpr uint16_t ROWS = 25;
constexpr uint16_t COLUMNS = 80;
constexpr uint16_t TAIL_COUNT = 0x80;  // the command tail in the PSP
constexpr uint16_t NAME_SIZE = 80;

// The tail text, a program name and the child's tail record.
char tail[128];
char output_name[NAME_SIZE];
char program_name[NAME_SIZE];
uint8_t child_tail[128];
uint8_t fcb1[37];
uint8_t fcb2[37];
services::ExecBlock exec_block;

// One line of output: up to 160 hex digits, a carriage return and a line feed.
char line[2 * COLUMNS + 2];

void fail(const char* message) {
    uint16_t length = 0;
    while (message[length] != 0) {
        ++length;
    }
    services::write_handle(services::HANDLE_STDERR, message, length);
    services::terminate(1);
}

// Copies the blank-separated word at position into word (capacity bytes);
// gives the position after it.
uint16_t take_word(uint16_t position, uint16_t end, char* word, uint16_t capacity) {
    while (position < end && tail[position] == ' ') {
        ++position;
    }
    uint16_t length = 0;
    while (position < end && tail[position] != ' ') {
        if (length + 1 >= capacity) {
            fail("SCRDUMP: name too long\r\n");
        }
        word[length++] = tail[position++];
    }
    word[length] = 0;
    return position;
}

void write_line(uint16_t handle, uint16_t length) {
    line[length] = '\r';
    line[length + 1] = '\n';
    services::write_handle(handle, line, static_cast<uint16_t>(length + 2));
}

// Appends a decimal number to line at length; gives the new length.
uint16_t append_number(uint16_t length, uint16_t value) {
    char digits[6];
    uint16_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count != 0) {
        line[length++] = digits[--count];
    }
    return length;
}

uint16_t append_text(uint16_t length, const char* text) {
    while (*text != 0 && length < 2 * COLUMNS) {
        line[length++] = *text++;
    }
    return length;
}

void run_program(uint16_t position, uint16_t end) {
    // The child's tail: the rest of ours, blank first, as a command line.
    uint16_t count = 0;
    while (position < end && count < 126) {
        child_tail[1 + count++] = static_cast<uint8_t>(tail[position++]);
    }
    child_tail[0] = static_cast<uint8_t>(count);
    child_tail[1 + count] = '\r';
    for (uint16_t i = 0; i < 37; ++i) {
        fcb1[i] = fcb2[i] = (i >= 1 && i <= 11) ? ' ' : 0;
    }
    exec_block.environment_segment = 0;  // a copy of ours
    exec_block.tail_address = services::far_pointer_to(child_tail);
    exec_block.fcb1_address = services::far_pointer_to(fcb1);
    exec_block.fcb2_address = services::far_pointer_to(fcb2);

    // A .COM owns all memory: keep only what we use so the child can load.
    const uint16_t psp = services::program_segment();
    services::resize_memory(psp, static_cast<uint16_t>(services::stack_segment() + 96 - psp));
    if (!services::load_and_execute(program_name, &exec_block).ok()) {
        fail("SCRDUMP: the program could not be started\r\n");
    }
}

const char HEX[] = "0123456789ABCDEF";

}  // namespace

void program_main() {
    const uint16_t psp = services::program_segment();
    uint16_t end = services::far_read_byte(psp, TAIL_COUNT);
    if (end > 127) {
        end = 127;
    }
    for (uint16_t i = 0; i < end; ++i) {
        tail[i] = static_cast<char>(
            services::far_read_byte(psp, static_cast<uint16_t>(TAIL_COUNT + 1 + i)));
    }
    uint16_t position = take_word(0, end, output_name, NAME_SIZE);
    if (output_name[0] == 0) {
        fail("usage: SCRDUMP FILE [PROGRAM [ARGUMENTS]]\r\n");
    }
    position = take_word(position, end, program_name, NAME_SIZE);
    const bool ran = program_name[0] != 0;
    if (ran) {
        // Both machines start the program on a blank screen in mode 3 with
        // the cursor home, as the virtual DOS's launcher does.
        bios::set_video_mode(3);
        run_program(position, end);
    }
    const uint16_t child = ran ? services::last_child_result() : 0;
    // What the program left of redirected input: the bytes between the
    // position in standard input and its end, where it is a file.
    const services::LongResult input_at =
        services::seek_handle(services::HANDLE_STDIN, 0, services::SEEK_FROM_CURRENT);
    const services::LongResult input_end =
        services::seek_handle(services::HANDLE_STDIN, 0, services::SEEK_FROM_END);
    const uint16_t cursor = bios::get_cursor(0);
    const uint8_t drive = services::current_drive();
    char directory[64];
    const bool have_directory = services::current_directory(0, directory).ok();

    const services::Result created = services::create_file(output_name, 0);
    if (!created.ok()) {
        fail("SCRDUMP: cannot create the file\r\n");
    }
    const uint16_t handle = created.value;

    uint16_t length = append_text(0, "cursor ");
    length = append_number(length, cursor >> 8);
    line[length++] = ' ';
    length = append_number(length, cursor & 0xFF);
    write_line(handle, length);

    length = append_text(0, "drive ");
    line[length++] = static_cast<char>('A' + drive);
    length = append_text(length, ":\\");
    if (have_directory) {
        directory[63] = 0;
        length = append_text(length, directory);
    }
    write_line(handle, length);

    if (ran) {
        length = append_text(0, "exit ");
        length = append_number(length, child & 0xFF);
        line[length++] = ' ';
        length = append_number(length, child >> 8);
        write_line(handle, length);
        length = append_text(0, "input ");
        if (input_at.ok() && input_end.ok() && input_end.value >= input_at.value) {
            const uint32_t left = input_end.value - input_at.value;
            length = append_number(length, left > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(left));
        } else {
            length = append_text(length, "-");
        }
        write_line(handle, length);
    }

    // A machine without text memory at B800h (the virtual DOS, whose screen
    // its launcher records) reads as zeros there, which real text memory
    // never holds: a cell's attribute is never 0 after a mode set.
    bool screen_present = false;
    for (uint16_t cell = 0; cell < ROWS * COLUMNS && !screen_present; ++cell) {
        screen_present =
            services::far_read_word(SCREEN_SEGMENT, static_cast<uint16_t>(cell * 2)) != 0;
    }
    if (!screen_present) {
        services::close_handle(handle);
        return;
    }

    write_line(handle, append_text(0, "screen"));
    for (uint16_t row = 0; row < ROWS; ++row) {
        length = 0;
        for (uint16_t column = 0; column < COLUMNS; ++column) {
            line[column] = static_cast<char>(services::far_read_byte(
                SCREEN_SEGMENT, static_cast<uint16_t>((row * COLUMNS + column) * 2)));
            if (line[column] != ' ') {
                length = column + 1;
            }
        }
        write_line(handle, length);
    }

    write_line(handle, append_text(0, "attributes"));
    for (uint16_t row = 0; row < ROWS; ++row) {
        for (uint16_t column = 0; column < COLUMNS; ++column) {
            const uint8_t attribute = services::far_read_byte(
                SCREEN_SEGMENT, static_cast<uint16_t>((row * COLUMNS + column) * 2 + 1));
            line[2 * column] = HEX[attribute >> 4];
            line[2 * column + 1] = HEX[attribute & 0x0F];
        }
        write_line(handle, 2 * COLUMNS);
    }
    services::close_handle(handle);
}
