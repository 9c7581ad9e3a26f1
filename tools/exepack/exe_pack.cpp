#include "tools/exepack/exe_pack.h"

#include "tools/exepack/lz_pack.h"

#include <algorithm>

namespace exepack {

namespace {

constexpr uint32_t HEADER_BYTES = 32;
constexpr uint32_t SEGMENT_BYTES = 65536;

uint16_t word_at(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void put_word(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t paragraphs_up(uint32_t bytes) {
    return (bytes + 15) & ~15u;
}

// The fields of the header that a packed program keeps or changes.
struct Layout {
    uint32_t image = 0;   // bytes loaded after the header
    uint32_t memory = 0;  // image, uninitialised data and stack
    uint16_t entry = 0;
};

std::string read_layout(std::span<const uint8_t> exe, Layout& layout) {
    if (exe.size() < HEADER_BYTES || exe[0] != 'M' || exe[1] != 'Z') {
        return "no MZ header";
    }
    const uint32_t last = word_at(exe, 2), pages = word_at(exe, 4);
    if (last >= 512 || pages == 0) {
        return "bad page counts";
    }
    const uint32_t loaded = last == 0 ? pages * 512 : (pages - 1) * 512 + last;
    if (loaded != exe.size() || loaded <= HEADER_BYTES) {
        return "the header does not load the whole file";
    }
    if (word_at(exe, 6) != 0 || word_at(exe, 8) * 16u != HEADER_BYTES) {
        return "relocations, or a header other than 32 bytes";
    }
    if (word_at(exe, 14) != 0 || word_at(exe, 22) != 0 || word_at(exe, 10) != word_at(exe, 12)) {
        return "more than one segment, or a maximum allocation of its own";
    }
    layout.image = loaded - HEADER_BYTES;
    if (layout.image > LARGEST_INPUT) {
        // A full segment passes the checks below, but the depacker counts
        // its bytes in 16-bit registers.
        return "an image larger than the depacker can unpack";
    }
    layout.memory = layout.image + word_at(exe, 10) * 16u;
    layout.entry = word_at(exe, 20);
    const uint32_t sp = word_at(exe, 16);
    if (layout.image % 16 != 0 || layout.memory > SEGMENT_BYTES ||
        (sp == 0 ? SEGMENT_BYTES : sp) != layout.memory) {
        return "an image that does not end on a paragraph, or a stack not at the top";
    }
    return "";
}

}  // namespace

PackedExe pack_exe(std::span<const uint8_t> exe, std::span<const uint8_t> depacker) {
    PackedExe result;
    Layout layout;
    result.error = read_layout(exe, layout);
    if (!result.error.empty()) {
        return result;
    }
    if (depacker.size() <= DEPACKER_ENTRY_OFFSET + 2) {
        result.error = "no depacker";
        return result;
    }
    result.file.assign(exe.begin(), exe.end());

    const std::vector<uint8_t> packed = lz_pack(exe.subspan(HEADER_BYTES));
    // The depacker and the packed image, moved as one run of paragraphs to
    // where neither the unpacked image nor the stack reaches.
    const uint32_t moved = paragraphs_up(static_cast<uint32_t>(depacker.size() + packed.size()));
    const uint32_t moved_to = paragraphs_up(std::max(layout.image, moved));
    if (moved >= layout.image || moved_to + moved + DEPACKER_STACK > layout.memory) {
        return result;  // no gain, or no room to unpack in: the program as it is
    }

    std::vector<uint8_t> image(depacker.begin(), depacker.end());
    image.insert(image.end(), packed.begin(), packed.end());
    image.resize(moved, 0);
    put_word(image, DEPACKER_MOVE_WORDS, moved / 2);
    put_word(image, DEPACKER_MOVE_PARAGRAPHS, moved_to / 16);
    put_word(image, DEPACKER_ENTRY_OFFSET, layout.entry);

    std::vector<uint8_t> file(exe.begin(), exe.begin() + HEADER_BYTES);
    const uint32_t file_bytes = HEADER_BYTES + moved;
    put_word(file, 2, file_bytes % 512);
    put_word(file, 4, (file_bytes + 511) / 512);
    const uint32_t extra = (layout.memory - moved) / 16;
    put_word(file, 10, extra);
    put_word(file, 12, extra);
    put_word(file, 20, 0);  // the depacker's first instruction
    file.insert(file.end(), image.begin(), image.end());
    result.file = std::move(file);
    result.packed = true;
    return result;
}

}  // namespace exepack
