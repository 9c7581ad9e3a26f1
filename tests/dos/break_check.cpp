// BRKCHK: the Ctrl-C handler of the real DOS build. The program first makes
// a bare IRET the handler in force (DOS's own would end the program, and
// DOSBox's cannot be issued by a program), then sets its handler, which
// writes HANDLER.TXT, and issues INT 23h as DOS does when Ctrl-C is typed,
// with DS pointing elsewhere, as during a far transfer. The entry must call
// the handler with the program's own segment, then go on to the handler that
// was in force before, whose IRET brings the program back to the
// instruction after INT 23h with its registers, stack and data whole: it
// then writes AFTER.TXT. DOS build only: the virtual DOS has no interrupts.
#include "platform/services.h"

extern "C" void brkchk_iret();

asm(R"(
    .text
    .globl brkchk_iret
brkchk_iret:
    iretw
)");

namespace {

uint8_t marker = 0x5A;  // a static the handler and the check after it read

void write_file(const char* name, const char* text, uint16_t length) {
    const services::Result file = services::create_file(name, 0);
    if (file.ok()) {
        services::write_handle(file.value, text, length);
        services::close_handle(file.value);
    }
}

void on_ctrl_c() {
    write_file("HANDLER.TXT", marker == 0x5A ? "ran\r\n" : "bad\r\n", 5);
}

}  // namespace

void program_main() {
    // 25h, vector 23h: DS:DX, DS being the program's segment.
    const uint16_t iret_offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&brkchk_iret));
    asm volatile("int $0x21" : : "a"(uint16_t(0x2523)), "d"(iret_offset) : "memory");
    services::set_ctrl_c_handler(on_ctrl_c);
    uint32_t kept = 0x12345678;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%ax\n\t"
                 "movw $0x40, %%ax\n\t"
                 "movw %%ax, %%ds\n\t"
                 "popw %%ax\n\t"
                 "int $0x23\n\t"
                 "popw %%ds"
                 : "+r"(kept)
                 :
                 : "memory");
    const bool whole = kept == 0x12345678 && marker == 0x5A;
    write_file("AFTER.TXT", whole ? "whole\r\n" : "spoilt\r\n", whole ? 7 : 8);
}
