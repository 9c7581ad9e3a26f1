// DOS memory services 48h, 49h and 4Ah over a sorted list of blocks.
//
// A block occupies its control paragraph (segment - 1) and its paragraphs;
// free memory is whatever lies between blocks, from ARENA_START to the top
// of conventional memory.
#include <algorithm>

#include "platform/host/far_memory.h"
#include "platform/host/memory.h"
#include "platform/services.h"

namespace host {
namespace {

// The allocated blocks of this process, sorted by segment.
std::vector<MemoryBlock> g_blocks;

uint32_t block_end(const MemoryBlock& block) {
    return uint32_t(block.segment) + block.paragraphs;
}

// The first paragraph after block index i that another block's control
// paragraph occupies, or the top of memory.
uint32_t limit_after(size_t index) {
    return index + 1 < g_blocks.size() ? uint32_t(g_blocks[index + 1].segment) - 1
                                       : CONVENTIONAL_PARAGRAPHS;
}

// Index of the block starting at segment, or -1.
int find_block(uint16_t segment) {
    for (size_t i = 0; i < g_blocks.size(); ++i) {
        if (g_blocks[i].segment == segment) {
            return int(i);
        }
    }
    return -1;
}

}  // namespace

void memory_start(const std::vector<MemoryBlock>& blocks) {
    g_blocks = blocks;
    std::sort(g_blocks.begin(), g_blocks.end(),
              [](const MemoryBlock& a, const MemoryBlock& b) { return a.segment < b.segment; });
}

const std::vector<MemoryBlock>& memory_blocks() {
    return g_blocks;
}

}  // namespace host

namespace services {

Result allocate_memory(uint16_t paragraphs) {
    using host::g_blocks;
    // Walk the gaps in address order; the first that holds a control
    // paragraph and the request wins.
    uint32_t gap_start = host::ARENA_START;
    uint32_t largest = 0;
    for (size_t i = 0; i <= g_blocks.size(); ++i) {
        const uint32_t gap_end =
            i < g_blocks.size() ? uint32_t(g_blocks[i].segment) - 1 : host::CONVENTIONAL_PARAGRAPHS;
        if (gap_end > gap_start) {
            const uint32_t usable = gap_end - gap_start - 1;
            if (usable >= paragraphs) {
                const host::MemoryBlock block{uint16_t(gap_start + 1), paragraphs};
                g_blocks.insert(g_blocks.begin() + ptrdiff_t(i), block);
                return Result{block.segment, ERR_NONE};
            }
            largest = std::max(largest, usable);
        }
        if (i < g_blocks.size()) {
            gap_start = std::max(gap_start, host::block_end(g_blocks[i]));
        }
    }
    return Result{uint16_t(largest), ERR_INSUFFICIENT_MEMORY};
}

Result free_memory(uint16_t segment) {
    const int index = host::find_block(segment);
    if (index < 0) {
        return Result{0, ERR_INVALID_BLOCK};
    }
    host::g_blocks.erase(host::g_blocks.begin() + index);
    return Result{0, ERR_NONE};
}

Result resize_memory(uint16_t segment, uint16_t paragraphs) {
    const int index = host::find_block(segment);
    if (index < 0) {
        return Result{0, ERR_INVALID_BLOCK};
    }
    host::MemoryBlock& block = host::g_blocks[size_t(index)];
    const uint32_t room = host::limit_after(size_t(index)) - block.segment;
    if (paragraphs > room) {
        return Result{uint16_t(room), ERR_INSUFFICIENT_MEMORY};
    }
    block.paragraphs = paragraphs;
    return Result{segment, ERR_NONE};
}

}  // namespace services
