#include "tests/unpacker/unpacker_test_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace unpacker_test {

namespace {

uint32_t next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

Bytes random_bytes(size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    Bytes out(size);
    for (uint8_t& byte : out) {
        byte = static_cast<uint8_t>(next(state));
    }
    return out;
}

Bytes text_bytes(size_t size, uint32_t seed) {
    static const char* const words[] = {"the",   "grade", "book",    "student", "class",
                                        "term",  "score", "average", "report",  "teacher",
                                        "print", "menu",  "task",    "a",       "of"};
    uint32_t state = seed | 1;
    Bytes out;
    while (out.size() < size) {
        const char* word = words[next(state) % 15];
        out.insert(out.end(), word, word + std::strlen(word));
        out.push_back((next(state) % 11) == 0 ? '\r' : ' ');
        if (out.back() == '\r') {
            out.push_back('\n');
        }
    }
    out.resize(size);
    return out;
}

Bytes runs_bytes(size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    Bytes out;
    while (out.size() < size) {
        uint8_t value = static_cast<uint8_t>("\0\xFF A"[next(state) % 4]);
        size_t run = 1 + next(state) % 3000;
        out.insert(out.end(), run, value);
    }
    out.resize(size);
    return out;
}

Bytes mixed_bytes(size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    Bytes out;
    while (out.size() < size) {
        size_t piece = 1 + next(state) % 20000;
        Bytes part;
        switch (next(state) % 3) {
        case 0:
            part = text_bytes(piece, next(state));
            break;
        case 1:
            part = runs_bytes(piece, next(state));
            break;
        default:
            part = random_bytes(piece, next(state));
            break;
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(size);
    return out;
}

Bytes zlib_deflate(const Bytes& data, int level, int strategy, int mem_level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, mem_level, strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    Bytes out(deflateBound(&stream, data.size()) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

bool zlib_inflate(const Bytes& packed, size_t limit, Bytes& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        throw std::runtime_error("inflateInit2");
    }
    out.assign(limit + 1, 0);
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END && out.size() <= limit;
}

namespace {

struct MemorySource {
    const Bytes* data;
    size_t pos;
    uint16_t chunk;
};

int32_t read_memory(void* context, uint8_t* buffer, uint16_t capacity) {
    MemorySource& source = *static_cast<MemorySource*>(context);
    size_t count = std::min<size_t>({capacity, source.chunk, source.data->size() - source.pos});
    if (count != 0) {
        std::memcpy(buffer, source.data->data() + source.pos, count);
    }
    source.pos += count;
    return static_cast<int32_t>(count);
}

struct RecordingSink {
    Decoded* decoded;
    uint32_t limit;
    size_t refuse_after;
};

bool write_memory(void* context, const uint8_t* data, uint16_t count) {
    RecordingSink& sink = *static_cast<RecordingSink*>(context);
    if (sink.decoded->out.size() + count > sink.limit) {
        sink.decoded->sink_overrun = true;
    }
    if (sink.decoded->out.size() + count > sink.refuse_after) {
        return false;
    }
    sink.decoded->out.insert(sink.decoded->out.end(), data, data + count);
    return true;
}

bool read_at_memory(void* context, uint32_t offset, uint8_t* buffer, uint16_t count) {
    const Bytes& bytes = *static_cast<const Bytes*>(context);
    if (offset > bytes.size() || count > bytes.size() - offset) {
        return false;
    }
    std::memcpy(buffer, bytes.data() + offset, count);
    return true;
}

}  // namespace

Decoded our_inflate(const Bytes& packed, uint32_t limit, uint16_t chunk, size_t refuse_after) {
    Decoded decoded{unpacker::INFLATE_OK, 0, {}, false};
    MemorySource source{&packed, 0, chunk};
    RecordingSink sink{&decoded, limit, refuse_after};
    unpacker::InflateOutcome outcome =
        unpacker::inflate_stream(unpacker::InflateSource{read_memory, &source},
                                 unpacker::InflateSink{write_memory, &sink}, limit);
    decoded.status = outcome.status;
    decoded.reported = outcome.bytes_written;
    return decoded;
}

unpacker::ArchiveFile MemoryArchive::file() {
    return unpacker::ArchiveFile{read_at_memory, &bytes, static_cast<uint32_t>(bytes.size())};
}

}  // namespace unpacker_test
