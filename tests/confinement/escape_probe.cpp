// ESCAPE.COM: a program of the virtual DOS that tries one file, directory or
// program service on the path it is given and writes what happened into
// C:\RESULT.TXT ("ERR=" and the DOS error number, then what the service
// gave). Its command line is one of:
//   open PATH          opens for reading and reads the first bytes
//   create PATH        creates (or empties) and writes "ESCAPED"
//   write PATH         opens an existing file for writing and writes "ESCAPED"
//   delete PATH | mkdir PATH | cd PATH | find PATTERN
//   rename OLD NEW
//   exec PATH [TAIL]   load-and-execute with that command tail
//   run COMMAND [ARGS] the run time's launcher: the command, PATH, COMSPEC
//   env                the DOS environment block's entries
#include "runtime/script_runtime.h"
#include "tests/harness/test_program_report.h"

namespace {

constexpr uint16_t PSP_TAIL = 0x80;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr const char RESULT_PATH[] = "C:\\RESULT.TXT";
constexpr const char WRITTEN[] = "ESCAPED";

char g_line[128];                     // the command line's text
test_program::Report<2048> g_report;  // what RESULT.TXT receives
char g_words[3][128];                 // the operation and its two arguments
const char* g_rest;                   // the text after the second word
uint8_t g_data[32];
uint8_t g_tail[128];
uint8_t g_fcb[37];
services::ExecBlock g_block;
char g_directory[64];

bool same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Splits the line into up to three blank-separated words; g_rest is what
// follows the second.
void split_line() {
    const char* p = g_line;
    for (auto& word : g_words) {
        while (*p == ' ') {
            ++p;
        }
        if (&word == &g_words[2]) {
            g_rest = p;
        }
        uint16_t n = 0;
        while (*p != 0 && *p != ' ' && n + 1u < sizeof word) {
            word[n++] = *p++;
        }
        word[n] = 0;
    }
}

void write_with(services::Result opened) {
    if (opened.ok()) {
        const services::Result written =
            services::write_handle(opened.value, WRITTEN, sizeof WRITTEN - 1);
        services::close_handle(opened.value);
        opened.error = written.error;
    }
    g_report.put_text("ERR=");
    g_report.put_number(opened.error);
}

void open_and_read(const char* path) {
    const services::Result opened = services::open_file(path, services::OPEN_READ);
    g_report.put_text("ERR=");
    g_report.put_number(opened.error);
    if (opened.ok()) {
        const services::Result read = services::read_handle(opened.value, g_data, sizeof g_data);
        g_report.put_text("\r\nDATA=");
        for (uint16_t i = 0; read.ok() && i < read.value; ++i) {
            g_report.put(char(g_data[i]));
        }
        services::close_handle(opened.value);
    }
}

void find(const char* pattern) {
    static uint8_t record[services::FIND_RECORD_SIZE];
    services::set_transfer_area(services::far_pointer_to(record));
    services::Result found =
        services::find_first_entry(pattern, services::ATTR_DIRECTORY | services::ATTR_HIDDEN);
    g_report.put_text("ERR=");
    g_report.put_number(found.error);
    while (found.ok()) {
        g_report.put_text("\r\nNAME=");
        for (uint16_t i = services::FIND_NAME; i < services::FIND_RECORD_SIZE && record[i] != 0;
             ++i) {
            g_report.put(char(record[i]));
        }
        found = services::find_next_entry();
    }
}

void change_to(const char* path) {
    const services::Result changed = services::change_directory(path);
    g_report.put_text("ERR=");
    g_report.put_number(changed.error);
    if (services::current_directory(0, g_directory).ok()) {
        g_directory[63] = 0;
        g_report.put_text("\r\nCWD=");
        g_report.put_text(g_directory);
    }
}

void execute(const char* path, const char* tail) {
    uint16_t length = 0;
    g_tail[1 + length++] = ' ';
    while (tail[length - 1] != 0 && length < 120) {
        g_tail[1 + length] = uint8_t(tail[length - 1]);
        ++length;
    }
    g_tail[0] = uint8_t(length);
    g_tail[1 + length] = CHAR_CARRIAGE_RETURN;
    for (uint16_t i = 1; i < 12; ++i) {
        g_fcb[i] = ' ';
    }
    g_block.environment_segment = 0;
    g_block.tail_address = services::far_pointer_to(g_tail);
    g_block.fcb1_address = services::far_pointer_to(g_fcb);
    g_block.fcb2_address = services::far_pointer_to(g_fcb);
    const services::Result started = services::load_and_execute(path, &g_block);
    g_report.put_text("ERR=");
    g_report.put_number(started.error);
}

void run(const char* command, const char* arguments) {
    command_tail[0] = ' ';
    uint16_t n = 1;
    while (*arguments != 0 && n + 2u < SCRIPT_STRING_SIZE) {
        command_tail[n++] = *arguments++;
    }
    command_tail[n++] = CHAR_CARRIAGE_RETURN;
    command_tail[n] = 0;
    static ScriptString program;
    text_copy(command, program);
    run_command(program, command_tail);
    g_report.put_text("ERR=0\r\nERRORLEVEL=");
    g_report.put_number(errorlevel);
}

void dump_environment() {
    const uint16_t segment = services::far_read_word(services::program_segment(), PSP_ENVIRONMENT);
    g_report.put_text("ERR=0");
    for (uint16_t at = 0; at < 32768 && services::far_read_byte(segment, at) != 0; ++at) {
        g_report.put_text("\r\nENV=");
        for (; at < 32768 && services::far_read_byte(segment, at) != 0; ++at) {
            g_report.put(char(services::far_read_byte(segment, at)));
        }
    }
}

}  // namespace

void program_main() {
    runtime_start();
    const uint16_t psp = services::program_segment();
    const uint8_t count = services::far_read_byte(psp, PSP_TAIL);
    uint16_t n = 0;
    for (uint16_t i = 0; i < count && i < 127 && n + 1u < sizeof g_line; ++i) {
        const uint8_t c = services::far_read_byte(psp, uint16_t(PSP_TAIL + 1 + i));
        if (c == CHAR_CARRIAGE_RETURN) {
            break;
        }
        g_line[n++] = char(c);
    }
    g_line[n] = 0;
    split_line();

    const char* operation = g_words[0];
    const char* first = g_words[1];
    if (same(operation, "open")) {
        open_and_read(first);
    } else if (same(operation, "create")) {
        write_with(services::create_file(first, 0));
    } else if (same(operation, "write")) {
        write_with(services::open_file(first, services::OPEN_WRITE));
    } else if (same(operation, "delete")) {
        g_report.put_text("ERR=");
        g_report.put_number(services::delete_file(first).error);
    } else if (same(operation, "mkdir")) {
        g_report.put_text("ERR=");
        g_report.put_number(services::make_directory(first).error);
    } else if (same(operation, "rename")) {
        g_report.put_text("ERR=");
        g_report.put_number(services::rename_file(first, g_words[2]).error);
    } else if (same(operation, "cd")) {
        change_to(first);
    } else if (same(operation, "find")) {
        find(first);
    } else if (same(operation, "exec")) {
        execute(first, g_rest);
    } else if (same(operation, "run")) {
        run(first, g_rest);
    } else if (same(operation, "env")) {
        dump_environment();
    } else {
        g_report.put_text("ERR=1");
    }
    g_report.put_text("\r\n");
    g_report.write_to(RESULT_PATH);
}
