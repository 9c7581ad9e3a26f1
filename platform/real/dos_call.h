// The one way the real platform enters DOS: the registers a function takes,
// INT 21h, the registers and the carry flag it gives back.
//
// The kit is built as 32-bit code that runs in real mode (g++ -m16), in a
// tiny memory model: CS = DS = ES = SS, and every pointer is an offset in that
// one segment. Code the compiler generates relies on ES = DS (string
// instructions), so whatever switches a segment register puts it back.
#pragma once

#include <stdint.h>

#include "platform/services.h"

namespace real {

struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t di;
};

// INT 21h with DS = ES = the program's segment. Gives true when DOS set the
// carry flag (AX then holds the error number).
inline bool int21(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                   "+D"(r.di)
                 :
                 : "memory");
    return carry;
}

// The Result of a call that gives AX on success.
inline services::Result result_of(bool carry, const Registers& r) {
    if (carry) {
        return services::Result{0, r.ax == 0 ? uint16_t(services::ERR_INVALID_FUNCTION) : r.ax};
    }
    return services::Result{r.ax, services::ERR_NONE};
}

// The program's own segment (CS = DS = SS).
inline uint16_t data_segment() {
    uint16_t segment;
    asm("mov %%ds, %0" : "=r"(segment));
    return segment;
}

// A near pointer's offset in the program's segment.
inline uint16_t near_offset(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace real
