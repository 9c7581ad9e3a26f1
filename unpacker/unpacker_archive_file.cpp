// This program's own file, which holds the archive: read at any offset,
// with the member data read ahead in long pieces.
#include "unpacker/unpacker_program.h"

namespace unpacker {

uint32_t g_archive_position;
uint32_t g_archive_size;

namespace {

// Moves the file pointer to offset, if it is not there.
bool seek_to(uint32_t offset) {
    if (offset != g_archive_position) {
        services::LongResult moved = services::seek_handle(
            g_archive_handle, static_cast<int32_t>(offset), services::SEEK_FROM_START);
        if (!moved.ok() || moved.value != offset) {
            return false;
        }
        g_archive_position = offset;
    }
    return true;
}

// The member data is read ahead in pieces of 32 KiB into a block of DOS
// memory, and the decoder's smaller requests are copied from there: a floppy
// gives a long read in one turn of the disk or two, but loses a turn between
// every two short ones. Requests for headers are read as they come.
constexpr uint16_t READ_AHEAD_PARAGRAPHS = 2048;  // 32 KiB
constexpr uint16_t SMALLEST_READ_AHEAD = 1024;    // 16 KiB; with less, requests go to DOS
constexpr uint16_t LARGE_REQUEST = 1024;          // the decoder's; headers ask for less
uint16_t g_ahead_segment;                         // 0: no block
uint16_t g_ahead_capacity;                        // bytes
uint32_t g_ahead_start;                           // the file offset of its first byte
uint16_t g_ahead_length;                          // bytes it holds

}  // namespace

// Takes the read-ahead block from DOS: 32 KiB, or the largest block there
// is when it holds at least 16 KiB (in whole sectors); none when memory is
// shorter than that. DOS frees it when the program ends.
void start_read_ahead() {
    // No block and nothing read ahead yet: the test machine runs the
    // program again and again in one process, and the segment is used only
    // while there is a capacity.
    g_ahead_capacity = 0;
    g_ahead_length = 0;
    // First the memory beyond the program's own stack goes back (DOS gives a
    // program loaded as a .COM all there is).
    const uint16_t psp = services::program_segment();
    services::resize_memory(
        psp, static_cast<uint16_t>(services::stack_segment() + services::STACK_PARAGRAPHS - psp));
    uint16_t paragraphs = READ_AHEAD_PARAGRAPHS;
    services::Result block = services::allocate_memory(paragraphs);
    if (!block.ok() && block.error == services::ERR_INSUFFICIENT_MEMORY &&
        block.value >= SMALLEST_READ_AHEAD) {
        paragraphs = static_cast<uint16_t>(block.value & ~31u);
        block = services::allocate_memory(paragraphs);
    }
    if (block.ok()) {
        g_ahead_segment = block.value;
        g_ahead_capacity = static_cast<uint16_t>(paragraphs * 16u);
    }
}

bool read_archive_at(void*, uint32_t offset, uint8_t* buffer, uint16_t count) {
    for (;;) {
        const uint32_t at = offset - g_ahead_start;  // huge when offset is before the piece
        if (at < g_ahead_length && count <= g_ahead_length - at) {
            services::far_read_bytes(g_ahead_segment, static_cast<uint16_t>(at), buffer, count);
            return true;
        }
        if (!seek_to(offset)) {
            return false;
        }
        uint32_t left = g_archive_size - offset;
        // Small requests, the archive's last bytes, and requests larger than
        // the block (all of them when there is none) go to DOS as they are.
        if (count < LARGE_REQUEST || left < count || count > g_ahead_capacity) {
            services::Result read = services::read_handle(g_archive_handle, buffer, count);
            g_archive_position += read.ok() ? read.value : 0;
            return read.ok() && read.value == count;
        }
        // A large request refills the piece from where it begins.
        const uint16_t piece =
            left < g_ahead_capacity ? static_cast<uint16_t>(left) : g_ahead_capacity;
        g_ahead_length = 0;
        services::Result read =
            services::read_handle_far(g_archive_handle, g_ahead_segment, 0, piece);
        if (!read.ok() || read.value != piece) {
            return false;
        }
        g_archive_position += piece;
        g_ahead_start = offset;
        g_ahead_length = piece;
    }
}

}  // namespace unpacker
