// Decoder of raw deflate data (no zlib or gzip wrapper): stored, fixed and
// dynamic blocks over a 32 KiB window.
//
// All of its state is static (the window, the input buffer and the code
// tables, about 40 KiB), so one stream is decoded at a time. Input comes from
// a caller's read function, output goes to a caller's sink in pieces of at
// most the window's size; nothing is handed to the sink past the limit the
// caller gives, and every damaged stream ends in a status, never in a read or
// write outside the decoder's own arrays.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace unpacker {

enum InflateStatus : uint8_t {
    INFLATE_OK = 0,
    INFLATE_BAD_BLOCK_TYPE,     // block type 3
    INFLATE_BAD_STORED_LENGTH,  // a stored block's length and its complement disagree
    INFLATE_BAD_CODE_LENGTHS,   // a dynamic block's code description is not a valid code
    INFLATE_BAD_SYMBOL,         // bits that no code word of the block stands for
    INFLATE_DISTANCE_TOO_FAR,   // a match reaches back before the first byte
    INFLATE_INPUT_ENDED,        // the data stops before the last block is complete
    INFLATE_OUTPUT_TOO_LARGE,   // more bytes than the caller's limit
    INFLATE_READ_FAILED,        // the read function reported an error
    INFLATE_WRITE_FAILED,       // the sink refused a piece
};

// Where compressed bytes come from: gives the count placed in buffer (at most
// capacity), 0 at the end of the data, or a negative number on an error.
struct InflateSource {
    int32_t (*read)(void* context, uint8_t* buffer, uint16_t capacity);
    void* context;
};

// Where decoded bytes go: gives false to stop the decoder.
struct InflateSink {
    bool (*write)(void* context, const uint8_t* data, uint16_t count);
    void* context;
};

struct InflateOutcome {
    InflateStatus status;
    uint32_t bytes_written;  // handed to the sink
};

// Decodes one raw deflate stream up to its final block, handing at most
// output_limit bytes to the sink.
InflateOutcome inflate_stream(InflateSource source, InflateSink sink, uint32_t output_limit);

// Hands the source's bytes to the sink unchanged (ZIP's method 0), through
// the same static buffers, with the same limit.
InflateOutcome copy_stored_stream(InflateSource source, InflateSink sink, uint32_t output_limit);

// A short English description of a status, for messages.
const char* inflate_status_text(InflateStatus status);

}  // namespace unpacker
