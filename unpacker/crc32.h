// CRC-32 as ZIP stores it (the reflected polynomial 0xEDB88320).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace unpacker {

// The CRC of count more bytes after a CRC of crc (0 for an empty start).
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t count);

}  // namespace unpacker
