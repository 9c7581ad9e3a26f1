// The first and the last statement of every script.
#include "runtime/runtime_state.h"

void runtime_start() {
    // Give back all memory above the stack so that child programs and the
    // copy buffer can be given some; the outcome changes nothing we do.
    const uint16_t psp = services::program_segment();
    services::resize_memory(
        psp, static_cast<uint16_t>(services::stack_segment() + services::STACK_PARAGRAPHS - psp));

    runtime_state.launcher.exec_block.environment_segment =
        services::far_read_word(psp, dos::PSP_ENVIRONMENT);
    services::set_transfer_area(services::far_pointer_to(runtime_state.dta.find_record));
}

void exit_with(const char* text) {
    services::terminate(static_cast<uint8_t>(parse_long(text)));
}
