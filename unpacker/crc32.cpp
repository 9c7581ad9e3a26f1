#include "unpacker/crc32.h"

namespace unpack {

namespace {

// One entry per byte value, built on the first call: a static constructor is
// not allowed here, and a 1 KiB table made at run time costs no file space.
uint32_t crc_table[256];
bool crc_table_ready = false;

void make_crc_table() {
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t crc = value;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        crc_table[value] = crc;
    }
    crc_table_ready = true;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t count) {
    if (!crc_table_ready) {
        make_crc_table();
    }
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) {
        crc = crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace unpack
