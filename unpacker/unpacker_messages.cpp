// The texts the unpacker writes: one line composed at a time and sent
// through DOS's standard output, the line of the member being unpacked, and
// the lines that end a run that fails.
#include "unpacker/unpacker_program.h"

namespace unpacker {

using dos::length_to_nul;

namespace {

constexpr uint16_t LINE_CAPACITY = 160;

char g_line[LINE_CAPACITY];

}  // namespace

uint16_t g_line_length;

void line_put(const char* text) {
    while (*text != '\0' && g_line_length < LINE_CAPACITY) {
        g_line[g_line_length++] = *text++;
    }
}

namespace {

void line_put_char(char c) {
    if (g_line_length < LINE_CAPACITY) {
        g_line[g_line_length++] = c;
    }
}

void line_put_number(uint32_t value, uint8_t width) {
    char digits[10];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    while (width > count) {
        line_put_char(' ');
        --width;
    }
    while (count > 0) {
        line_put_char(digits[--count]);
    }
}

// Sends the composed line through DOS's standard output, which leads to the
// console below whatever it already shows.
void line_send() {
    services::write_handle(services::HANDLE_STDOUT, g_line, g_line_length);
    g_line_length = 0;
}

}  // namespace

void line_end() {
    line_put("\r\n");
    line_send();
}

// The last component of the program's path, for messages about the archive.
const char* program_name() {
    const char* name = g_program_path;
    for (const char* p = g_program_path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == ':') {
            name = p + 1;
        }
    }
    return name;
}

void show_member_line(int16_t percent) {
    line_start();
    line_put(g_entry.method == 0 ? "\r  Extracting: " : "\r  Inflating:  ");
    line_put(g_entry.name);
    for (uint16_t i = length_to_nul(g_entry.name); i < 12; ++i) {
        line_put_char(' ');
    }
    if (percent >= 0) {
        line_put_number(static_cast<uint32_t>(percent), 5);
        line_put_char('%');
    }
    line_send();
}

// Ends the line of the member that failed, removes what it wrote and says why.
[[noreturn]] void member_failed(const char* what, const char* why, ExitCode code) {
    line_start();
    line_end();
    remove_own_files();
    line_start();
    line_put("  ");
    line_put(g_entry.name);
    line_put(": ");
    line_put(what);
    if (why != nullptr) {
        line_put(" (");
        line_put(why);
        line_put(")");
    }
    line_end();
    services::close_handle(g_archive_handle);
    fail(code);
}

// Ends the run where the archive cannot be walked any further: one line
// names the member (or, before the first, this program's file) and says why.
[[noreturn]] void walk_failed(unpacker::ZipStatus status) {
    ExitCode code = EXIT_DAMAGED;
    line_start();
    line_put("  ");
    line_put(g_entry.shown_name[0] != '\0' ? g_entry.shown_name : program_name());
    if (status == unpacker::ZIP_BAD_NAME) {
        line_put(": refused (not a plain 8.3 file name)");
        code = EXIT_REFUSED_NAME;
    } else if (status == unpacker::ZIP_READ_FAILED) {
        line_put(": cannot read the archive (read error)");
        code = EXIT_READ_FAILED;
    } else {
        line_put(unpacker::zip_status_is_unsupported(status) ? ": unsupported archive ("
                                                             : ": damaged archive (");
        line_put(unpacker::zip_status_text(status));
        line_put(")");
    }
    line_end();
    remove_own_files();
    services::close_handle(g_archive_handle);
    fail(code);
}

}  // namespace unpacker
