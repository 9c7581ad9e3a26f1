#include "unpacker/crc32.h"

namespace unpacker {

namespace {

// g_crc_table[0] holds one entry per byte value; on the host
// g_crc_table[k] holds the CRC of a byte followed by k zero bytes, so that
// four bytes are folded in with four look-ups instead of four rounds of one
// ("slicing by four"), three times as fast. The 16-bit DOS build has no
// 3 KiB to spare in its one segment, and folds a byte a look-up. The word
// size tells the two builds apart, as in the decoder; the tests build the
// one-table form on the host too (KIT_CRC_WORD as uint32_t). Built on the
// first call: a static constructor is not allowed here, and a table made at
// run time costs no file space.
#ifndef KIT_CRC_WORD
#define KIT_CRC_WORD size_t
#endif
constexpr bool SLICED = sizeof(KIT_CRC_WORD) >= 8;
constexpr int TABLES = SLICED ? 4 : 1;
uint32_t g_crc_table[TABLES][256];
bool g_crc_table_ready = false;

void make_crc_table() {
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t crc = value;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        g_crc_table[0][value] = crc;
    }
    for (uint32_t value = 0; value < 256; ++value) {
        for (int k = 1; k < TABLES; ++k) {
            const uint32_t previous = g_crc_table[k - 1][value];
            g_crc_table[k][value] = g_crc_table[0][previous & 0xFF] ^ (previous >> 8);
        }
    }
    g_crc_table_ready = true;
}

// Four bytes in stream order as one little-endian word.
[[gnu::always_inline]] inline uint32_t load_word(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
           uint32_t(data[3]) << 24;
}

// The CRC after the four bytes already folded into crc by an exclusive or.
[[gnu::always_inline]] inline uint32_t fold_word(uint32_t crc) {
    const uint32_t(&table)[TABLES][256] = g_crc_table;
    return table[TABLES - 1][crc & 0xFF] ^ table[TABLES > 2 ? 2 : 0][(crc >> 8) & 0xFF] ^
           table[TABLES > 1 ? 1 : 0][(crc >> 16) & 0xFF] ^ table[0][crc >> 24];
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t count) {
    if (!g_crc_table_ready) {
        make_crc_table();
    }
    crc = ~crc;
    if constexpr (SLICED) {
        const uint8_t* const blocks_end = data + (count & ~size_t(7));
        for (; data != blocks_end; data += 8) {
            crc = fold_word(crc ^ load_word(data));
            crc = fold_word(crc ^ load_word(data + 4));
        }
        count %= 8;
    }
    // Tested at the bottom: one jump a byte on the 386, not two.
    if (count != 0) {
        const uint8_t* const end = data + count;
        do {
            crc = g_crc_table[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
        } while (++data != end);
    }
    return ~crc;
}

}  // namespace unpacker
