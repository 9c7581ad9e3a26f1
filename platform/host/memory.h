// The block list behind DOS's memory services 48h, 49h and 4Ah (memory.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct MemoryBlock {
    uint16_t segment;     // first paragraph the owner may use
    uint16_t paragraphs;  // its size; the control paragraph is segment - 1
};

// Replaces the block list (sorted, not overlapping, within the arena).
void memory_start(const std::vector<MemoryBlock>& blocks);

// The allocated blocks, lowest first.
const std::vector<MemoryBlock>& memory_blocks();

}  // namespace host
