// Far addresses and the memory outside the program's own segment: the
// environment block, the program segment prefix, DOS's memory blocks.
#include "platform/real/dos_call.h"

// Set by the start-up code (crt0.S): the segment of the program segment
// prefix, as DOS gave it in ES at entry.
extern "C" uint16_t __psp_segment;

// Placed by the linker script: the paragraph-aligned start of the 1.5 KiB
// stack area, an offset in the program's segment.
extern "C" char __stack_bottom[];

namespace services {

FarPointer far_pointer_to(const void* near_object) {
    return FarPointer{(uintptr_t(real::data_segment()) << 16) | real::near_offset(near_object)};
}

uint16_t program_segment() {
    return __psp_segment;
}

uint16_t stack_segment() {
    return static_cast<uint16_t>(real::data_segment() + real::near_offset(__stack_bottom) / 16);
}

uint8_t far_read_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\t"
                 "mov %w[segment], %%es\n\t"
                 "movb %%es:(%w[offset]), %[value]\n\t"
                 "popw %%es"
                 : [value] "=q"(value)
                 : [segment] "r"(segment), [offset] "b"(offset)
                 : "memory");
    return value;
}

uint16_t far_read_word(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("pushw %%es\n\t"
                 "mov %w[segment], %%es\n\t"
                 "movw %%es:(%w[offset]), %w[value]\n\t"
                 "popw %%es"
                 : [value] "=r"(value)
                 : [segment] "r"(segment), [offset] "b"(offset)
                 : "memory");
    return value;
}

void far_write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%es\n\t"
                 "mov %w[segment], %%es\n\t"
                 "movb %[value], %%es:(%w[offset])\n\t"
                 "popw %%es"
                 :
                 : [segment] "r"(segment), [offset] "b"(offset), [value] "q"(value)
                 : "memory");
}

void far_read_bytes(uint16_t segment, uint16_t offset, void* destination, uint16_t count) {
    // Double words first: a string move costs the same for four bytes as
    // for one.
    uint32_t words = count / 4u;
    uint32_t bytes = count % 4u;
    uint32_t from = offset;
    uint32_t to = real::near_offset(destination);
    asm volatile("pushw %%ds\n\t"
                 "mov %w[segment], %%ds\n\t"
                 "rep movsl\n\t"
                 "mov %[bytes], %%ecx\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+S"(from), "+D"(to), "+c"(words)
                 : [segment] "r"(segment), [bytes] "r"(bytes)
                 : "memory");
}

}  // namespace services
