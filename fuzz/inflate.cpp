// The unpacker's raw deflate decoder on any bytes. The first two bytes choose
// the read size (so that a code crosses the pieces the source gives) and the
// output limit; the rest is the stream. The decoder ends in a status, hands
// the sink nothing past the limit, pieces of at most the window's size, and
// reports exactly what the sink received; copy_stored_stream keeps the same
// limit.
#include <cstdint>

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
};

bool take_piece(void* context, const uint8_t* data, uint16_t count) {
    Sink& sink = *static_cast<Sink*>(context);
    FUZZ_CHECK(count > 0 && count <= WINDOW_SIZE);
    sink.received += count;
    sink.last_byte = data[count - 1];  // the piece is readable to its end
    return true;
}

void check(unpack::InflateOutcome outcome, const Sink& sink, uint32_t limit) {
    FUZZ_CHECK(outcome.status <= unpack::INFLATE_WRITE_FAILED);
    FUZZ_CHECK(outcome.bytes_written == sink.received);
    FUZZ_CHECK(sink.received <= limit);
    FUZZ_CHECK(unpack::inflate_status_text(outcome.status) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint16_t piece = uint16_t(1 + (data[0] & 0x7F) * 64);
    const uint32_t limit = data[1] == 0xFF ? UINT32_MAX : uint32_t(data[1]) * 1024;
    Source source{data + 2, size - 2, 0, piece};
    Sink sink{0, 0};
    check(unpack::inflate_stream(unpack::InflateSource{read_piece, &source},
                                 unpack::InflateSink{take_piece, &sink}, limit),
          sink, limit);

    Source again{data + 2, size - 2, 0, piece};
    Sink copied{0, 0};
    const unpack::InflateOutcome stored = unpack::copy_stored_stream(
        unpack::InflateSource{read_piece, &again}, unpack::InflateSink{take_piece, &copied}, limit);
    check(stored, copied, limit);
    if (stored.status == unpack::INFLATE_OK) {
        FUZZ_CHECK(copied.received == size - 2);
    }
    return 0;
}
