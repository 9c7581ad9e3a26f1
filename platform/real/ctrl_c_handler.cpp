// The program's Ctrl-C handler (INT 21h 25h for vector 23h). DOS issues INT
// 23h when Ctrl-C is typed, on the program's own stack with its registers as
// they were at the INT 21h call; the entry below saves them, points DS and
// ES at the program's segment again (a far transfer may have moved DS), calls
// the handler, puts everything back and goes on to the handler that was in
// force before, DOS's own, which ends the program with termination type 1.
#include "platform/real/dos_call.h"

extern "C" {

// The handler in force before this program set its own: offset, segment.
// Reached through CS by the entry.
uint16_t kit_previous_ctrl_c[2];

// Called by the entry with DS = ES = the program's segment.
void kit_ctrl_c_call();

void kit_ctrl_c_entry();

}  // extern "C"

namespace {

void (*g_handler)() = nullptr;
// Set once the handler has begun: a Ctrl-C met while it runs (DOS checks at
// every call when BREAK is on) goes straight on to DOS's handler.
bool g_running = false;
bool g_installed = false;

}  // namespace

void kit_ctrl_c_call() {
    if (g_handler != nullptr && !g_running) {
        g_running = true;
        g_handler();
    }
}

asm(R"(
    .text
    .globl kit_ctrl_c_entry
kit_ctrl_c_entry:
    pushal
    pushw %ds
    pushw %es
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    calll kit_ctrl_c_call
    popw %es
    popw %ds
    popal
    ljmpw *%cs:kit_previous_ctrl_c
)");

namespace services {

void set_ctrl_c_handler(void (*handler)()) {
    g_handler = handler;
    if (g_installed) {
        return;
    }
    g_installed = true;
    // 35h: the vector in force, in ES:BX.
    uint16_t segment;
    uint16_t offset;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "mov %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(uint16_t(0x3523))
                 : "memory");
    kit_previous_ctrl_c[0] = offset;
    kit_previous_ctrl_c[1] = segment;
    // DS:DX is the entry; DS is the program's segment already. DOS puts the
    // vector back from the program segment prefix when the program ends.
    real::Registers r{
        0x2523, 0, 0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kit_ctrl_c_entry)), 0, 0};
    real::int21(r);
}

}  // namespace services
