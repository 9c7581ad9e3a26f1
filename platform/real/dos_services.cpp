// The INT 21h services of platform/services.h, as real DOS provides them.
// Each function loads the registers DOS documents for it and turns the carry
// flag and AX into a Result, the way the host platform reports them.
#include "platform/real/dos_call.h"

namespace services {

using real::int21;
using real::near_offset;
using real::Registers;
using real::result_of;

namespace {

// A call that takes a path in DS:DX and gives AX or an error.
Result path_call(uint16_t function, const char* path, uint16_t cx = 0) {
    Registers r{function, 0, cx, near_offset(path), 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

}  // namespace

void output_char(uint8_t character) {
    Registers r{0x0200, 0, 0, character, 0, 0};
    int21(r);
}

uint8_t read_key_no_echo() {
    Registers r{0x0800, 0, 0, 0, 0, 0};
    int21(r);
    return static_cast<uint8_t>(r.ax);
}

void read_line_buffered(uint8_t* record) {
    Registers r{0x0A00, 0, 0, near_offset(record), 0, 0};
    int21(r);
}

void reset_disks() {
    Registers r{0x0D00, 0, 0, 0, 0, 0};
    int21(r);
}

void select_drive(uint8_t drive) {
    Registers r{0x0E00, 0, 0, drive, 0, 0};
    int21(r);
}

uint8_t current_drive() {
    Registers r{0x1900, 0, 0, 0, 0, 0};
    int21(r);
    return static_cast<uint8_t>(r.ax);
}

void set_transfer_area(FarPointer area) {
    // DS:DX is the area; DS is put back before anything else runs.
    const uint16_t offset = static_cast<uint16_t>(area.raw);
    const uint16_t segment = static_cast<uint16_t>(area.raw >> 16);
    asm volatile("pushw %%ds\n\t"
                 "mov %1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(uint16_t(0x1A00)), "r"(segment), "d"(offset)
                 : "memory");
}

FarPointer get_transfer_area() {
    uint16_t segment;
    uint16_t offset;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "mov %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(uint16_t(0x2F00))
                 : "memory");
    return FarPointer{(uintptr_t(segment) << 16) | offset};
}

Result make_directory(const char* path) {
    return path_call(0x3900, path);
}

Result remove_directory(const char* path) {
    return path_call(0x3A00, path);
}

Result change_directory(const char* path) {
    return path_call(0x3B00, path);
}

Result create_file(const char* path, uint8_t attribute) {
    return path_call(0x3C00, path, attribute);
}

Result create_new_file(const char* path, uint8_t attribute) {
    return path_call(0x5B00, path, attribute);
}

Result open_file(const char* path, OpenMode mode) {
    return path_call(0x3D00 | mode, path);
}

Result close_handle(uint16_t handle) {
    Registers r{0x3E00, handle, 0, 0, 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

Result read_handle(uint16_t handle, void* buffer, uint16_t count) {
    Registers r{0x3F00, handle, count, near_offset(buffer), 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

Result write_handle(uint16_t handle, const void* buffer, uint16_t count) {
    Registers r{0x4000, handle, count, near_offset(buffer), 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

namespace {

// 3Fh or 40h with DS:DX = segment:offset. DS is switched only around the
// interrupt itself, so no operand of the compiler's is read through it.
Result far_transfer(uint16_t function, uint16_t handle, uint16_t segment, uint16_t offset,
                    uint16_t count) {
    bool carry;
    uint16_t ax = function;
    asm volatile("pushw %%ds\n\t"
                 "mov %w[segment], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "=@ccc"(carry), "+a"(ax)
                 : "b"(handle), "c"(count), "d"(offset), [segment] "r"(segment)
                 : "memory");
    if (carry) {
        return Result{0, ax};
    }
    return Result{ax, ERR_NONE};
}

}  // namespace

Result read_handle_far(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    return far_transfer(0x3F00, handle, segment, offset, count);
}

Result write_handle_far(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    return far_transfer(0x4000, handle, segment, offset, count);
}

Result delete_file(const char* path) {
    return path_call(0x4100, path);
}

LongResult seek_handle(uint16_t handle, int32_t distance, SeekOrigin origin) {
    const uint32_t bits = static_cast<uint32_t>(distance);
    Registers r{uint16_t(0x4200 | origin), handle, uint16_t(bits >> 16), uint16_t(bits), 0, 0};
    if (int21(r)) {
        return LongResult{0, r.ax};
    }
    return LongResult{(uint32_t(r.dx) << 16) | r.ax, ERR_NONE};
}

Result duplicate_handle(uint16_t handle) {
    Registers r{0x4500, handle, 0, 0, 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

Result force_duplicate_handle(uint16_t handle, uint16_t target) {
    Registers r{0x4600, handle, target, 0, 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

Result current_directory(uint8_t drive, char* buffer64) {
    Registers r{0x4700, 0, 0, drive, near_offset(buffer64), 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

Result allocate_memory(uint16_t paragraphs) {
    Registers r{0x4800, paragraphs, 0, 0, 0, 0};
    if (int21(r)) {
        // Error 8 tells the largest block that could be had.
        return Result{r.ax == ERR_INSUFFICIENT_MEMORY ? r.bx : uint16_t(0), r.ax};
    }
    return Result{r.ax, ERR_NONE};
}

Result free_memory(uint16_t segment) {
    uint16_t ax = 0x4900;
    bool carry;
    asm volatile("pushw %%es\n\t"
                 "mov %w[segment], %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "=@ccc"(carry), "+a"(ax)
                 : [segment] "r"(segment)
                 : "memory");
    return carry ? Result{0, ax} : Result{0, ERR_NONE};
}

Result resize_memory(uint16_t segment, uint16_t paragraphs) {
    uint16_t ax = 0x4A00;
    uint16_t bx = paragraphs;
    bool carry;
    asm volatile("pushw %%es\n\t"
                 "mov %w[segment], %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "=@ccc"(carry), "+a"(ax), "+b"(bx)
                 : [segment] "r"(segment)
                 : "memory");
    if (carry) {
        return Result{ax == ERR_INSUFFICIENT_MEMORY ? bx : uint16_t(0), ax};
    }
    return Result{paragraphs, ERR_NONE};
}

void terminate(uint8_t exit_code) {
    asm volatile("int $0x21" : : "a"(uint16_t(0x4C00 | exit_code)));
    __builtin_unreachable();
}

uint16_t last_child_result() {
    Registers r{0x4D00, 0, 0, 0, 0, 0};
    int21(r);
    return r.ax;
}

Result find_first_entry(const char* pattern, uint8_t attribute) {
    return path_call(0x4E00, pattern, attribute);
}

Result find_next_entry() {
    Registers r{0x4F00, 0, 0, 0, 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

Result rename_file(const char* old_path, const char* new_path) {
    Registers r{0x5600, 0, 0, near_offset(old_path), 0, near_offset(new_path)};
    const bool carry = int21(r);
    return result_of(carry, r);
}

Result create_temporary_file(char* path, uint8_t attribute) {
    // DOS writes the name it made behind the path, in the caller's buffer.
    return path_call(0x5A00, path, attribute);
}

FileStamp get_file_stamp(uint16_t handle) {
    Registers r{0x5700, handle, 0, 0, 0, 0};
    if (int21(r)) {
        return FileStamp{0, 0, r.ax};
    }
    return FileStamp{r.cx, r.dx, ERR_NONE};
}

Result set_file_stamp(uint16_t handle, uint16_t time, uint16_t date) {
    Registers r{0x5701, handle, time, date, 0, 0};
    const bool carry = int21(r);
    return result_of(carry, r);
}

}  // namespace services
