// The first and the last statement of every script.
#include "runtime/script_runtime.h"

void runtime_start() {
    // Give back all memory above the stack so that child programs and the
    // copy buffer can be given some; the outcome changes nothing we do.
    const uint16_t psp = dos::program_segment();
    dos::resize_memory(psp,
                       static_cast<uint16_t>(dos::stack_segment() + dos::STACK_PARAGRAPHS - psp));

    runtime_state.launcher.exec_block.environment_segment =
        dos::far_read_word(psp, dos_rules::PSP_ENVIRONMENT);
    dos::set_transfer_area(dos::far_pointer_to(runtime_state.dta.find_record));
}

void exit_with(const char* text) {
    dos::terminate(static_cast<uint8_t>(parse_long(text)));
}
