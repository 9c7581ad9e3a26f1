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
    }
}
