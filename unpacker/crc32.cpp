#include "unpacker/crc32.h"

namespace unpacker {

namespace {

// One entry per byte value, a byte folded in per look-up. Four tables
// (slicing by four) would fold four bytes in with four look-ups, but take
// 3 KiB more of the DOS build's one segment, and the CRC is a small part of
// the unpacker's time beside the decoder. Built on the first call: a static
// constructor is not allowed here, and a table made at run time costs no
// file space.
uint32_t g_crc_table[256];
bool g_crc_table_ready = false;

void make_crc_table() {
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t crc = value;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        g_crc_table[value] = crc;
    }
    g_crc_table_ready = true;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t count) {
    if (!g_crc_table_ready) {
        make_crc_table();
    }
    crc = ~crc;
    // Tested at the bottom: one jump a byte on the 386, not two.
    if (count != 0) {
        const uint8_t* const end = data + count;
        do {
            crc = g_crc_table[(crc ^ *data) & 0xFF] ^ (crc >> 8);
        } while (++data != end);
    }
    return ~crc;
}

}  // namespace unpacker
