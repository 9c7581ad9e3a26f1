// Conventional memory of this process, the environment block and the
// program segment prefix, and the far accessors the programs reach them by.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/memory.h"
#include "platform/services.h"

namespace host {
namespace {

// The 640 KiB a DOS program can address; never shared with another process.
std::array<uint8_t, CONVENTIONAL_BYTES> g_memory{};
// g_memory may have been written: a start has filled it or far_span has
// handed out a pointer into it. Until then it is still the zero-filled image
// the program was loaded with, and clearing it again would only touch all of
// its 160 pages, the largest cost of a program's start.
bool g_memory_used = false;

uint32_t linear_address(uint16_t segment, uint16_t offset) {
    return uint32_t(segment) * 16 + offset;
}

void write_word(uint32_t address, uint16_t value) {
    g_memory[address] = uint8_t(value & 0xFF);
    g_memory[address + 1] = uint8_t(value >> 8);
}

}  // namespace

bool environment_is_valid(const std::vector<uint8_t>& entries) {
    if (entries.empty() || entries.size() > ENVIRONMENT_MAX_BYTES) {
        return false;
    }
    // Entries are NUL-ended texts; the first empty one ends the block and must
    // be the last byte.
    size_t position = 0;
    while (position < entries.size()) {
        if (entries[position] == 0) {
            return position + 1 == entries.size();
        }
        while (position < entries.size() && entries[position] != 0) {
            ++position;
        }
        if (position == entries.size()) {
            return false;
        }
        ++position;
    }
    return false;
}

std::vector<uint8_t> environment_entries(const std::vector<std::string>& texts) {
    std::vector<uint8_t> entries;
    for (const std::string& text : texts) {
        entries.insert(entries.end(), text.begin(), text.end());
        entries.push_back(0);
    }
    entries.push_back(0);
    return entries;
}

bool write_environment_block(const std::vector<uint8_t>& entries, const std::string& program_path) {
    const size_t capacity = size_t(ENVIRONMENT_PARAGRAPHS) * 16;
    if (!environment_is_valid(entries) || program_path.size() > PROGRAM_PATH_MAX ||
        program_path.find('\0') != std::string::npos) {
        return false;
    }
    // DOS 3 layout: the entries, the word 1, the program's path and its NUL.
    if (entries.size() + 2 + program_path.size() + 1 > capacity) {
        return false;
    }
    const uint32_t base = linear_address(ENVIRONMENT_SEGMENT, 0);
    std::fill_n(g_memory.begin() + base, capacity, uint8_t(0));
    std::copy(entries.begin(), entries.end(), g_memory.begin() + base);
    uint32_t at = base + uint32_t(entries.size());
    write_word(at, 1);
    at += 2;
    std::copy(program_path.begin(), program_path.end(), g_memory.begin() + at);
    return true;
}

bool start_process_memory(const ExecRequest& request, std::string& error) {
    if (!environment_is_valid(request.environment)) {
        error = "the environment is not a valid DOS environment";
        return false;
    }
    if (request.program_path.size() > PROGRAM_PATH_MAX) {
        error = "the program path is too long";
        return false;
    }
    if (request.command_tail.size() > TAIL_MAX_BYTES) {
        error = "the command tail is too long";
        return false;
    }
    if (g_memory_used) {
        g_memory.fill(0);
    }
    g_memory_used = true;
    write_environment_block(request.environment, request.program_path);

    const uint32_t psp = linear_address(PSP_SEGMENT, 0);
    // INT 20h at the start, as programs that return through offset 0 expect.
    g_memory[psp] = 0xCD;
    g_memory[psp + 1] = 0x20;
    write_word(psp + 2, uint16_t(CONVENTIONAL_PARAGRAPHS));  // memory's top
    write_word(psp + PSP_ENVIRONMENT, ENVIRONMENT_SEGMENT);

    // Each FCB area keeps the first 16 bytes of the block given; the command
    // tail is written last, so it wins where they would meet.
    std::copy_n(request.fcb1.begin(), 16, g_memory.begin() + psp + PSP_FCB1);
    std::copy_n(request.fcb2.begin(), 16, g_memory.begin() + psp + PSP_FCB2);
    std::fill_n(g_memory.begin() + psp + PSP_TAIL, TAIL_MAX_BYTES, uint8_t(0));
    if (request.command_tail.empty()) {
        g_memory[psp + PSP_TAIL + 1] = 13;  // no arguments: count 0, CR
    } else {
        std::copy(request.command_tail.begin(), request.command_tail.end(),
                  g_memory.begin() + psp + PSP_TAIL);
    }

    memory_start({{ENVIRONMENT_SEGMENT, ENVIRONMENT_PARAGRAPHS},
                  {PSP_SEGMENT, uint16_t(CONVENTIONAL_PARAGRAPHS - PSP_SEGMENT)}});
    return true;
}

uint8_t* far_span(uint16_t segment, uint16_t offset, uint16_t count) {
    const uint32_t address = linear_address(segment, offset);
    if (address > CONVENTIONAL_BYTES || CONVENTIONAL_BYTES - address < count) {
        return nullptr;
    }
    g_memory_used = true;
    return g_memory.data() + address;
}

}  // namespace host

namespace services {

FarPointer far_pointer_to(const void* near_object) {
    return FarPointer{reinterpret_cast<uintptr_t>(near_object)};
}

uint16_t program_segment() {
    return host::PSP_SEGMENT;
}

uint16_t stack_segment() {
    return host::PSP_SEGMENT + host::PROGRAM_IMAGE_PARAGRAPHS - host::STACK_PARAGRAPHS;
}

uint8_t far_read_byte(uint16_t segment, uint16_t offset) {
    const uint8_t* at = host::far_span(segment, offset, 1);
    return at ? *at : 0;
}

uint16_t far_read_word(uint16_t segment, uint16_t offset) {
    const uint8_t* at = host::far_span(segment, offset, 2);
    return at ? uint16_t(at[0] | (at[1] << 8)) : 0;
}

void far_read_bytes(uint16_t segment, uint16_t offset, void* destination, uint16_t count) {
    const uint8_t* at = host::far_span(segment, offset, count);
    if (at) {
        std::memcpy(destination, at, count);
    } else {
        std::memset(destination, 0, count);
    }
}

void far_write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint8_t* at = host::far_span(segment, offset, 1);
    if (at) {
        *at = value;
    }
}

}  // namespace services
