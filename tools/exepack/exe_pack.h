// A small .EXE of the kit (one segment, no relocations, a 32-byte header)
// made smaller: the same program behind the 8086 code that unpacks it where
// DOS loads it (platform/real/exe_depacker.S).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace exepack {

// The depacker's words that the packer fills in, at these offsets of it.
constexpr size_t DEPACKER_MOVE_WORDS = 2;
constexpr size_t DEPACKER_MOVE_PARAGRAPHS = 4;
constexpr size_t DEPACKER_ENTRY_OFFSET = 6;
// The stack kept clear below SP while the depacker runs: its own calls and
// pushes take a few bytes, the hardware interrupts that come meanwhile more.
constexpr uint32_t DEPACKER_STACK = 256;

struct PackedExe {
    std::vector<uint8_t>
        file;  // the packed program, or the program itself when packing gains nothing
    bool packed = false;
    std::string error;  // not "": the program is not one this packer takes
};

// exe packed behind depacker (the assembled code, bytes as they load).
PackedExe pack_exe(std::span<const uint8_t> exe, std::span<const uint8_t> depacker);

}  // namespace exepack
