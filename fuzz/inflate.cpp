// The unpacker's raw deflate decoder on any bytes. The first two bytes choose
// the read size (so that a code crosses the pieces the source gives) and the
// output limit; the rest is the stream. The decoder ends in a status, hands
// the sink nothing past the limit, pieces of at most the window's size, and
// reports exactly what the sink received; it accepts what zlib accepts, with
// the same bytes; copy_stored_stream keeps the same limit.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "unpacker/inflate.h"

namespace {

constexpr uint32_t WINDOW_SIZE = 32768;

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
    uint16_t piece;
};

int32_t read_piece(void* context, uint8_t* buffer, uint16_t capacity) {
    Source& source = *static_cast<Source*>(context);
    size_t count = source.size - source.at;
    if (count > capacity) {
        count = capacity;
    }
    if (count > source.piece) {
        count = source.piece;
    }
    for (size_t i = 0; i < count; ++i) {
        buffer[i] = source.data[source.at + i];
    }
    source.at += count;
    return int32_t(count);
}

struct Sink {
    uint32_t received;
    uint8_t last_byte;
    std::vector<uint8_t>* kept;  // what the sink received, when wanted
};

bool take_piece(void* context, const uint8_t* data, uint16_t count) {
    Sink& sink = *static_cast<Sink*>(context);
    FUZZ_CHECK(count > 0 && count <= WINDOW_SIZE);
    sink.received += count;
    sink.last_byte = data[count - 1];  // the piece is readable to its end
    if (sink.kept != nullptr) {
        sink.kept->insert(sink.kept->end(), data, data + count);
    }
    return true;
}

// zlib's verdict on the stream within limit: 1 when it ends properly (out
// holds the bytes), 0 when it is refused, -1 when the output would pass the
// largest buffer this target gives zlib.
int zlib_verdict(const uint8_t* data, size_t size, uint32_t limit, std::vector<uint8_t>& out) {
    constexpr uint32_t LARGEST = 1u << 22;
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        return -1;
    }
    out.assign((limit < LARGEST ? limit : LARGEST) + size_t(1), 0);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    if (status == Z_STREAM_END) {
        return out.size() <= limit ? 1 : 0;
    }
    if (status == Z_BUF_ERROR && stream.avail_out == 0) {
        return limit <= LARGEST ? 0 : -1;  // past the limit, or past what was tried
    }
    return 0;
}

void check(unpacker::InflateOutcome outcome, const Sink& sink, uint32_t limit) {
    FUZZ_CHECK(outcome.status <= unpacker::INFLATE_WRITE_FAILED);
    FUZZ_CHECK(outcome.bytes_written == sink.received);
    FUZZ_CHECK(sink.received <= limit);
    FUZZ_CHECK(unpacker::inflate_status_text(outcome.status) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint16_t piece = uint16_t(1 + (data[0] & 0x7F) * 64);
    const uint32_t limit = data[1] == 0xFF ? UINT32_MAX : uint32_t(data[1]) * 1024;
    Source source{data + 2, size - 2, 0, piece};
    std::vector<uint8_t> ours;
    Sink sink{0, 0, &ours};
    const unpacker::InflateOutcome outcome =
        unpacker::inflate_stream(unpacker::InflateSource{read_piece, &source},
                                 unpacker::InflateSink{take_piece, &sink}, limit);
    check(outcome, sink, limit);
    std::vector<uint8_t> theirs;
    const int verdict = zlib_verdict(data + 2, size - 2, limit, theirs);
    if (verdict >= 0 && outcome.status != unpacker::INFLATE_OUTPUT_TOO_LARGE) {
        FUZZ_CHECK((outcome.status == unpacker::INFLATE_OK) == (verdict == 1));
        if (verdict == 1) {
            FUZZ_CHECK(ours == theirs);
        }
    }

    Source again{data + 2, size - 2, 0, piece};
    Sink copied{0, 0, nullptr};
    const unpacker::InflateOutcome stored =
        unpacker::copy_stored_stream(unpacker::InflateSource{read_piece, &again},
                                     unpacker::InflateSink{take_piece, &copied}, limit);
    check(stored, copied, limit);
    if (stored.status == unpacker::INFLATE_OK) {
        FUZZ_CHECK(copied.received == size - 2);
    }
    return 0;
}
