// Helpers shared by the unpacker's tests: test data, zlib as the reference,
// and the decoder and reader driven over memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unpacker/inflate.h"
#include "unpacker/zip_reader.h"

namespace unpacker_test {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t size, uint32_t seed);
Bytes text_bytes(size_t size, uint32_t seed);   // words and lines, like a document
Bytes runs_bytes(size_t size, uint32_t seed);   // long runs of few byte values
Bytes mixed_bytes(size_t size, uint32_t seed);  // text, runs and random pieces

// Raw deflate by zlib at a level and strategy (windowBits -15).
Bytes zlib_deflate(const Bytes& data, int level, int strategy = 0, int mem_level = 8);

// zlib's verdict on a raw deflate stream: true and the output when it ends
// properly within limit bytes.
bool zlib_inflate(const Bytes& packed, size_t limit, Bytes& out);

struct Decoded {
    unpacker::InflateStatus status;
    uint32_t reported;  // bytes_written as the decoder reports it
    Bytes out;          // what the sink received
    bool sink_overrun;  // the sink was offered more than the limit
};

// Our decoder over packed, read chunk bytes at a time, with a sink that
// records what it receives and refuses after refuse_after bytes.
Decoded our_inflate(const Bytes& packed, uint32_t limit, uint16_t chunk = 4096,
                    size_t refuse_after = SIZE_MAX);

// An ArchiveFile over bytes in memory.
struct MemoryArchive {
    Bytes bytes;
    unpacker::ArchiveFile file();
};

}  // namespace unpacker_test
