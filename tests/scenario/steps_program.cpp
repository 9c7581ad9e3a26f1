// STEPS.COM: a small program of the virtual DOS that the scenarios run
// around the kit's programs, to prepare and observe what only a DOS session
// shows: the current drive and each drive's current directory. Its command
// line is a list of steps separated by blanks:
//
//   cd:PATH     change_dir(PATH): a drive's current directory, the drive stays
//   run:PROG    run_command(PROG) with no arguments; its errorlevel is kept
//   show        writes "current " and the current drive and directory
//   show:D:     writes "drive " and drive D:'s current directory
//   hold:PATH   makes the file PATH and holds it open until STEPS ends
//
// It ends with the return code of the last program it ran, so dosrun's exit
// status stays that program's.
//
// Started as the command interpreter (COMSPEC=T:\STEPS.COM: a command line
// that begins with /C), it records that command line in C:\COMSPEC.RAN and
// ends, so that a scenario can tell whether anything reached the
// interpreter.
#include "platform/services.h"
#include "runtime/script_runtime.h"

namespace {

constexpr uint16_t PSP_TAIL = 0x80;

ScriptString tail;
ScriptString step;
char exit_text[12];

bool starts_with(const char* text, const char* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

void do_step(const char* text) {
    if (starts_with(text, "cd:")) {
        change_dir(text + 3);
    } else if (starts_with(text, "run:")) {
        text_copy(" \r", command_tail);
        run_command(text + 4, command_tail);
        format_long(errorlevel & 0xFF, exit_text);
    } else if (starts_with(text, "hold:")) {
        services::create_file(text + 5, 0);  // closed as STEPS ends
    } else if (starts_with(text, "show:")) {
        echo_text("drive ");
        change_dir(text + 5);
    } else if (starts_with(text, "show")) {
        echo_text("current ");
        change_dir("");
    }
}

}  // namespace

void program_main() {
    runtime_start();
    exit_text[0] = '0';
    const uint16_t psp = services::program_segment();
    const uint8_t count = services::far_read_byte(psp, PSP_TAIL);
    for (uint16_t i = 0; i < count && i + 1u < SCRIPT_STRING_SIZE; ++i) {
        tail[i] = static_cast<char>(
            services::far_read_byte(psp, static_cast<uint16_t>(PSP_TAIL + 1 + i)));
    }
    if (starts_with(tail, " /C") || starts_with(tail, "/C")) {
        const services::Result file = services::create_file("C:\\COMSPEC.RAN", 0);
        if (file.ok()) {
            services::write_handle(file.value, tail, count);
            services::close_handle(file.value);
        }
        exit_with("0");
    }
    uint16_t at = 0;
    while (tail[at] != 0) {
        while (tail[at] == ' ') {
            ++at;
        }
        uint16_t length = 0;
        while (tail[at] != 0 && tail[at] != ' ' && length + 1u < SCRIPT_STRING_SIZE) {
            step[length++] = tail[at++];
        }
        step[length] = 0;
        if (length > 0) {
            do_step(step);
        }
    }
    exit_with(exit_text);
}
