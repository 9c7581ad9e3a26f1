#include "unpacker/crc32.h"

namespace unpacker {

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

// Four bytes in stream order as one little-endian word.
[[gnu::always_inline]] inline uint32_t load_word(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
           uint32_t(data[3]) << 24;
}

// The CRC after the four bytes already folded into crc by an exclusive or.
[[gnu::always_inline]] inline uint32_t fold_word(uint32_t crc) {
    const uint16_t low = static_cast<uint16_t>(crc);
    const uint16_t high = static_cast<uint16_t>(crc >> 16);
    return crc_table[3][low & 0xFF] ^ crc_table[2][low >> 8] ^ crc_table[1][high & 0xFF] ^
           crc_table[0][high >> 8];
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t count) {
    if (!crc_table_ready) {
        make_crc_table();
    }
    crc = ~crc;
    // Eight bytes a turn, tested at the bottom, which keeps the loop's own
    // work to two instructions for every eight bytes on the 386.
    const uint8_t* const blocks_end = data + (count & ~size_t(7));
    if (data != blocks_end) {
        do {
            crc = fold_word(crc ^ load_word(data));
            crc = fold_word(crc ^ load_word(data + 4));
            data += 8;
        } while (data != blocks_end);
    }
    for (count %= 8; count > 0; --count, ++data) {
        crc = crc_table[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace unpacker
