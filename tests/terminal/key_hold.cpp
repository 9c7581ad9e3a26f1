// KEYHOLD.COM: a test program of the virtual DOS for the terminal tests,
// written on services.h alone. Put on a disk in place of an unpacking
// program, it waits for a key (08h, a keyboard read that the terminal is
// drawn before), then runs A:\HELD.COM, the program it stands in for, with
// its own command line, and ends with that program's exit code. The terminal
// tests resize the terminal while it waits: in the middle of an
// installation's unpacking, with a child's output on the screen.
#include "dos/command_line.h"
#include "platform/services.h"

namespace {

char tail[dos::TAIL_RECORD_SIZE];
uint8_t child_tail[dos::TAIL_RECORD_SIZE];
uint8_t fcb1[dos::FCB_SIZE];
uint8_t fcb2[dos::FCB_SIZE];
services::ExecBlock exec_block;

// 255 says that the held program could not be run at all.
constexpr uint8_t NOT_STARTED = 255;

}  // namespace

void program_main() {
    services::read_key_no_echo();
    const uint16_t length = dos::read_command_line(tail, sizeof tail);
    if (!dos::build_tail_record(tail, length, child_tail)) {
        services::terminate(NOT_STARTED);
    }
    // Blank FCBs: the held program parses its own arguments.
    for (uint16_t i = 0; i < dos::FCB_SIZE; ++i) {
        const bool name = i >= dos::FCB_NAME && i < dos::FCB_NAME + 11;
        fcb1[i] = fcb2[i] = name ? ' ' : 0;
    }
    exec_block.environment_segment = 0;
    exec_block.tail_address = services::far_pointer_to(child_tail);
    exec_block.fcb1_address = services::far_pointer_to(fcb1);
    exec_block.fcb2_address = services::far_pointer_to(fcb2);
    if (!services::load_and_execute("A:\\HELD.COM", &exec_block).ok()) {
        services::terminate(NOT_STARTED);
    }
    services::terminate(uint8_t(services::last_child_result() & 0xFF));
}
