// PROBE.COM: a test program of the virtual DOS, written on services.h. Its
// first argument says what it does:
//   report            writes REPORT.TXT (tail, FCBs, environment, own path)
//   exit N            ends with exit code N
//   key               reads one key, then ends with code 0
//   cd PATH           changes the directory, then ends
//   print TEXT        writes TEXT on standard output
//   crash             dies of a host fault, leaving no state behind
//   run PROGRAM ARGS  runs PROGRAM with ARGS, then writes A:\RESULT.TXT with
//                     4Bh's error, 4Dh's answer, the current drive and its
//                     directory
//   again N PROGRAM ARGS  runs PROGRAM with ARGS N times, as run does
//   grow FILE         creates FILE and writes to it without end
//   remake FILE       creates FILE (emptying it) again and again without end
//   churn KIND DIR    makes one kind of change in DIR again and again without
//                     end, each one visible there (see churn below)
//   hand FILE PROGRAM ARGS  opens FILE for reading, reads 2 bytes, runs
//                     PROGRAM with ARGS as run does, reads 3 more bytes and
//                     writes A:\HANDED.TXT with the handle and what it read
//   handx FILE PROGRAM ARGS  the same with FILE opened not to be inherited
//   handd FILE PROGRAM ARGS  the same with the handle duplicated first (45h)
//   take H [H2]       reads 3 bytes from handle H, closes it, reads 2 bytes
//                     from H2 if given, and writes A:\TAKEN.TXT with what it
//                     read and the close's error
#include "dos/command_line.h"
#include "platform/services.h"
#include "tests/harness/test_program_report.h"

namespace {

constexpr uint16_t PSP_ENVIRONMENT = 0x2C;

char g_line[128];                     // the command tail's text
test_program::Report<4096> g_report;  // what the probe writes into its report
uint8_t g_tail[128];
uint8_t g_fcb1[dos::FCB_SIZE];
uint8_t g_fcb2[dos::FCB_SIZE];
services::ExecBlock g_block;
char g_directory[64];

void put_hex(uint8_t b) {
    const char* hex = "0123456789ABCDEF";
    g_report.put(hex[b >> 4]);
    g_report.put(hex[b & 15]);
}

bool starts_with(const char* text, const char* word) {
    while (*word) {
        if (*text++ != *word++) {
            return false;
        }
    }
    return *text == 0 || *text == ' ';
}

const char* after_word(const char* text) {
    while (*text && *text != ' ') {
        ++text;
    }
    while (*text == ' ') {
        ++text;
    }
    return text;
}

void report() {
    const uint16_t psp = services::program_segment();
    const uint8_t count = services::far_read_byte(psp, 0x80);
    g_report.put_text("TAIL=");
    g_report.put_number(count);
    g_report.put(':');
    for (uint16_t i = 0; i < 127; ++i) {
        const uint8_t c = services::far_read_byte(psp, uint16_t(0x81 + i));
        if (c == 13) {
            break;
        }
        g_report.put(char(c));
    }
    g_report.put_text("|\r\n");
    for (uint16_t fcb = 0; fcb < 2; ++fcb) {
        g_report.put_text(fcb == 0 ? "FCB1=" : "FCB2=");
        const uint16_t base = fcb == 0 ? 0x5C : 0x6C;
        put_hex(services::far_read_byte(psp, base));
        g_report.put(':');
        for (uint16_t i = 1; i < 12; ++i) {
            g_report.put(char(services::far_read_byte(psp, uint16_t(base + i))));
        }
        g_report.put_text("|\r\n");
    }
    const uint16_t environment = services::far_read_word(psp, PSP_ENVIRONMENT);
    uint16_t at = 0;
    while (services::far_read_byte(environment, at) != 0 && at < 32768) {
        g_report.put_text("ENV=");
        while (services::far_read_byte(environment, at) != 0) {
            g_report.put(char(services::far_read_byte(environment, at++)));
        }
        ++at;
        g_report.put_text("\r\n");
    }
    ++at;
    g_report.put_text("COUNT=");
    g_report.put_number(services::far_read_word(environment, at));
    g_report.put_text("\r\nSELF=");
    at = uint16_t(at + 2);
    while (services::far_read_byte(environment, at) != 0) {
        g_report.put(char(services::far_read_byte(environment, at++)));
    }
    g_report.put_text("\r\n");
    g_report.write_to("REPORT.TXT");
}

uint8_t parse_number(const char* text) {
    uint32_t n = 0;
    while (*text >= '0' && *text <= '9') {
        n = n * 10 + uint32_t(*text++ - '0');
    }
    return uint8_t(n);
}

void run(const char* command) {
    static char program[128];
    uint16_t n = 0;
    while (command[n] && command[n] != ' ' && n + 1u < sizeof program) {
        program[n] = command[n];
        ++n;
    }
    program[n] = 0;
    const char* arguments = command + n;
    uint16_t length = 0;
    while (arguments[length] && length < 126) {
        g_tail[1 + length] = uint8_t(arguments[length]);
        ++length;
    }
    g_tail[0] = uint8_t(length);
    g_tail[1 + length] = 13;
    for (uint16_t i = 0; i < dos::FCB_SIZE; ++i) {
        g_fcb1[i] = g_fcb2[i] = 0;
    }
    for (uint16_t i = 1; i < 12; ++i) {
        g_fcb1[i] = g_fcb2[i] = ' ';
    }
    g_block.environment_segment =
        services::far_read_word(services::program_segment(), PSP_ENVIRONMENT);
    g_block.tail_address = services::far_pointer_to(g_tail);
    g_block.fcb1_address = services::far_pointer_to(g_fcb1);
    g_block.fcb2_address = services::far_pointer_to(g_fcb2);
    const services::Result started = services::load_and_execute(program, &g_block);
    g_report.put_text("ERR=");
    g_report.put_number(started.error);
    g_report.put_text("\r\nRESULT=");
    g_report.put_number(services::last_child_result());
    g_report.put_text("\r\nDRIVE=");
    g_report.put(char('A' + services::current_drive()));
    g_report.put_text("\r\nCWD=");
    if (services::current_directory(0, g_directory).ok()) {
        g_directory[63] = 0;
        g_report.put_text(g_directory);
    }
    g_report.put_text("|\r\n");
    g_report.write_to("A:\\RESULT.TXT");
}

// Writes to a new file until the program is killed.
[[noreturn]] void grow(const char* path) {
    static char block[512];
    const services::Result file = services::create_file(path, 0);
    for (;;) {
        if (file.ok()) {
            services::write_handle(file.value, block, sizeof block);
        }
    }
}

[[noreturn]] void remake(const char* path) {
    for (;;) {
        const services::Result file = services::create_file(path, 0);
        if (file.ok()) {
            services::close_handle(file.value);
        }
    }
}

// path := directory, a backslash, letter and seven digits of number.
void numbered_name(char* path, const char* directory, char letter, uint32_t number) {
    uint16_t n = 0;
    while (directory[n] != 0 && n < 100) {
        path[n] = directory[n];
        ++n;
    }
    path[n++] = '\\';
    path[n++] = letter;
    for (int digit = 6; digit >= 0; --digit) {
        path[n + uint16_t(digit)] = char('0' + number % 10);
        number /= 10;
    }
    path[n + 7] = 0;
}

// One kind of change, each counted in what DIR shows:
//   rename  R0000000 takes the next number's name, again and again;
//   delete  deletes F0000000, F0000001, ... (made beforehand by the test);
//   rmdir   removes the directories D0000000, D0000001, ... (likewise);
//   mkdir   makes the directories M0000000, M0000001, ...;
//   stamp   gives S0000000 a stamp two seconds later each time (57h);
//   extend  makes E0000000 one byte longer each time (a write of 0 bytes);
//   temp    makes a temporary file after another (5Ah).
[[noreturn]] void churn(const char* line) {
    static char kind[8];
    static char directory[100];
    static char from[128];
    static char to[128];
    uint16_t n = 0;
    while (line[n] != ' ' && line[n] != 0 && n + 1u < sizeof kind) {
        kind[n] = line[n];
        ++n;
    }
    const char* rest = after_word(line);
    for (n = 0; rest[n] != 0 && n + 1u < sizeof directory; ++n) {
        directory[n] = rest[n];
    }
    const auto is = [&](const char* word) { return starts_with(kind, word); };
    uint16_t handle = 0;
    if (is("stamp") || is("extend") || is("rename")) {
        numbered_name(from, directory, is("stamp") ? 'S' : is("extend") ? 'E' : 'R', 0);
        const services::Result made = services::create_file(from, 0);
        handle = made.value;
        if (is("rename")) {
            services::close_handle(handle);
        }
    }
    for (uint32_t i = 0;; ++i) {
        if (is("rename")) {
            numbered_name(from, directory, 'R', i);
            numbered_name(to, directory, 'R', i + 1);
            services::rename_file(from, to);
        } else if (is("delete")) {
            numbered_name(from, directory, 'F', i);
            services::delete_file(from);
        } else if (is("rmdir")) {
            numbered_name(from, directory, 'D', i);
            services::remove_directory(from);
        } else if (is("mkdir")) {
            numbered_name(from, directory, 'M', i);
            services::make_directory(from);
        } else if (is("stamp")) {
            // From 1 January 1990, 00:00:00, in two-second steps; each year
            // takes one day's worth.
            const uint32_t day_step = i % 43200;
            const uint16_t time =
                uint16_t((day_step / 1800) << 11 | (day_step / 30 % 60) << 5 | (day_step % 30));
            const uint16_t date = uint16_t((10 + i / 43200) << 9 | 1 << 5 | 1);
            services::set_file_stamp(handle, time, date);
        } else if (is("extend")) {
            services::seek_handle(handle, int32_t(i + 1), services::SEEK_FROM_START);
            services::write_handle(handle, from, 0);
        } else if (is("temp")) {
            to[0] = 0;
            for (n = 0; directory[n] != 0; ++n) {
                to[n] = directory[n];
            }
            to[n] = '\\';
            to[n + 1] = 0;
            const services::Result made = services::create_temporary_file(to, 0);
            if (made.ok()) {
                services::close_handle(made.value);
            }
        }
    }
}

void put_read(const char* label, uint16_t handle, uint16_t count) {
    char bytes[8];
    const services::Result read = services::read_handle(handle, bytes, count);
    g_report.put_text(label);
    if (read.ok()) {
        for (uint16_t i = 0; i < read.value; ++i) {
            g_report.put(bytes[i]);
        }
    } else {
        g_report.put_text("error ");
        g_report.put_number(read.error);
    }
    g_report.put_text("\r\n");
}

enum class Handing { INHERITED, NOT_INHERITED, DUPLICATED };

void hand(const char* line, Handing handing) {
    static char path[64];
    uint16_t n = 0;
    for (; line[n] != ' ' && line[n] != 0 && n + 1u < sizeof path; ++n) {
        path[n] = line[n];
    }
    path[n] = 0;
    const auto mode =
        services::OpenMode(services::OPEN_READ | (handing == Handing::NOT_INHERITED ? 0x80 : 0));
    const services::Result file = services::open_file(path, mode);
    if (!file.ok()) {
        return;
    }
    if (handing == Handing::DUPLICATED) {
        services::duplicate_handle(file.value);
    }
    char first[2];
    const services::Result read = services::read_handle(file.value, first, sizeof first);
    run(after_word(line));
    g_report.clear();
    g_report.put_text("BEFORE=");
    for (uint16_t i = 0; read.ok() && i < read.value; ++i) {
        g_report.put(first[i]);
    }
    g_report.put_text("\r\n");
    put_read("AFTER=", file.value, 3);
    g_report.put_text("HANDLE=");
    g_report.put_number(file.value);
    g_report.put_text("\r\n");
    g_report.write_to("A:\\HANDED.TXT");
}

void take(const char* line) {
    const uint16_t handle = parse_number(line);
    put_read("TOOK=", handle, 3);
    g_report.put_text("CLOSE=");
    g_report.put_number(services::close_handle(handle).error);
    g_report.put_text("\r\n");
    if (const char* other = after_word(line); *other != 0) {
        put_read("THEN=", parse_number(other), 2);
    }
    g_report.write_to("A:\\TAKEN.TXT");
}

}  // namespace

void program_main() {
    const uint16_t psp = services::program_segment();
    uint16_t n = 0;
    uint16_t at = 0x81;
    while (services::far_read_byte(psp, at) == ' ') {
        ++at;
    }
    for (; n + 1u < sizeof g_line; ++at) {
        const uint8_t c = services::far_read_byte(psp, at);
        if (c == 13 || at > 0xFF) {
            break;
        }
        g_line[n++] = char(c);
    }
    g_line[n] = 0;

    if (starts_with(g_line, "report")) {
        report();
    } else if (starts_with(g_line, "exit")) {
        services::terminate(parse_number(after_word(g_line)));
    } else if (starts_with(g_line, "key")) {
        services::read_key_no_echo();
    } else if (starts_with(g_line, "cd")) {
        services::terminate(services::change_directory(after_word(g_line)).ok() ? 0 : 1);
    } else if (starts_with(g_line, "print")) {
        const char* text = after_word(g_line);
        uint16_t length = 0;
        while (text[length]) {
            ++length;
        }
        services::write_handle(services::HANDLE_STDOUT, text, length);
    } else if (starts_with(g_line, "crash")) {
        __builtin_trap();
    } else if (starts_with(g_line, "run")) {
        run(after_word(g_line));
    } else if (starts_with(g_line, "again")) {
        const char* rest = after_word(g_line);
        for (uint8_t count = parse_number(rest); count > 0; --count) {
            g_report.clear();
            run(after_word(rest));
        }
    } else if (starts_with(g_line, "grow")) {
        grow(after_word(g_line));
    } else if (starts_with(g_line, "remake")) {
        remake(after_word(g_line));
    } else if (starts_with(g_line, "churn")) {
        churn(after_word(g_line));
    } else if (starts_with(g_line, "hand")) {
        hand(after_word(g_line), Handing::INHERITED);
    } else if (starts_with(g_line, "handx")) {
        hand(after_word(g_line), Handing::NOT_INHERITED);
    } else if (starts_with(g_line, "handd")) {
        hand(after_word(g_line), Handing::DUPLICATED);
    } else if (starts_with(g_line, "take")) {
        take(after_word(g_line));
    }
}
