#include "unpacker/crc32.h"

namespace unpack {

namespace {

// crc_table[0] holds one entry per byte value; crc_table[k] the CRC of a byte
// followed by k zero bytes, so that four bytes are folded in with four
// look-ups instead of four rounds of one ("slicing by four"). Built on the
// first call: a static constructor is not allowed here, and 4 KiB made at
// run time cost no file space.
uint32_t crc_table[4][256];
bool crc_table_ready = false;

void make_crc_table() {
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t crc = value;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        crc_table[0][value] = crc;
    }
    for (uint32_t value = 0; value < 256; ++value) {
        for (int k = 1; k < 4; ++k) {
            const uint32_t previous = crc_table[k - 1][value];
            crc_table[k][value] = crc_table[0][previous & 0xFF] ^ (previous >> 8);
        }
    }
    crc_table_ready = true;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t count) {
    if (!crc_table_ready) {
        make_crc_table();
    }
    crc = ~crc;
    // Tested at the bottom, which keeps the loop's own work to two
    // instructions on the 386.
    const uint8_t* const words_end = data + (count & ~size_t(3));
    if (data != words_end) {
        do {
            crc ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                   uint32_t(data[3]) << 24;
            crc = crc_table[3][crc & 0xFF] ^ crc_table[2][(crc >> 8) & 0xFF] ^
                  crc_table[1][(crc >> 16) & 0xFF] ^ crc_table[0][crc >> 24];
            data += 4;
        } while (data != words_end);
    }
    for (count %= 4; count > 0; --count, ++data) {
        crc = crc_table[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace unpack
