// The packed image of a packed .EXE, in the format that the 8086 code at the
// front of such a program unpacks (platform/real/exe_depacker.S): sequences
// of a token, literal bytes, a match's distance and the match length's
// further bytes; a distance of 0 ends the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace exepack {

// Matches reach back at most this far: the distance is a 16-bit word.
constexpr uint32_t MAX_DISTANCE = 65535;
constexpr uint32_t MIN_MATCH = 3;
// The 8086 code counts in 16-bit registers: an image of one segment at most.
constexpr size_t LARGEST_INPUT = 65535;

// data packed (std::length_error above LARGEST_INPUT bytes): the longest
// match found at each position, and of the parses they allow one of about
// the fewest bytes.
std::vector<uint8_t> lz_pack(std::span<const uint8_t> data);

}  // namespace exepack
