// Load and execute (INT 21h, 4Bh 00h). DOS 2 keeps none of the caller's
// registers across it, the stack pointer and the segment registers included,
// so the stack is noted in storage reached through CS before the call and
// taken back from there, with interrupts off, before anything uses it.
#include "platform/real/dos_call.h"

namespace {

// The caller's stack while a child runs. The whole ESP is kept so that its
// upper half, which the 32-bit code relies on being zero, comes back zero
// whatever the child did to it.
uint16_t g_saved_stack_segment;
uint32_t g_saved_stack_pointer;

}  // namespace

namespace services {

Result load_and_execute(const char* path, const ExecBlock* block) {
    uint16_t ax = 0x4B00;
    uint16_t dx = real::near_offset(path);
    uint16_t bx = real::near_offset(block);
    bool carry;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "mov %%ss, %%cs:%c[ss_slot]\n\t"
                 "mov %%esp, %%cs:%c[sp_slot]\n\t"
                 "int $0x21\n\t"
                 "cli\n\t"
                 "mov %%cs:%c[ss_slot], %%ss\n\t"
                 "mov %%cs:%c[sp_slot], %%esp\n\t"
                 "sti\n\t"
                 "popw %%es\n\t"
                 "popw %%ds\n\t"
                 "popl %%ebp"
                 : "=@ccc"(carry), "+a"(ax), "+d"(dx), "+b"(bx)
                 : [ss_slot] "i"(&g_saved_stack_segment), [sp_slot] "i"(&g_saved_stack_pointer)
                 : "ecx", "esi", "edi", "memory");
    if (carry) {
        return Result{0, ax == 0 ? uint16_t(ERR_INVALID_FUNCTION) : ax};
    }
    return Result{0, ERR_NONE};
}

}  // namespace services
