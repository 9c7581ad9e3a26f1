#include "unpacker/inflate.h"

namespace unpack {

namespace {

constexpr uint16_t WINDOW_SIZE = 32768;  // the farthest a deflate match reaches back
constexpr uint16_t WINDOW_MASK = WINDOW_SIZE - 1;
constexpr uint16_t INPUT_SIZE = 4096;
constexpr int MAX_CODE_BITS = 15;
constexpr uint16_t MAX_LITLEN_SYMBOLS = 288;  // 286 in use; the fixed code names 288
constexpr uint16_t MAX_DIST_SYMBOLS = 32;     // 30 in use; the fixed code names 32
constexpr uint16_t CODELEN_SYMBOLS = 19;

// A canonical Huffman code. lookup is indexed by the next ROOT input bits and
// holds symbol << 4 | length for every code word of at most ROOT bits; 0
// marks a longer word (or none), which decode_slow finds from count and
// symbols instead.
template <int ROOT, int SYMBOLS>
struct HuffmanCode {
    uint16_t lookup[1 << ROOT];
    uint16_t count[MAX_CODE_BITS + 1];  // code words of each length
    uint16_t symbols[SYMBOLS];          // in code order
};

using LitLenCode = HuffmanCode<10, MAX_LITLEN_SYMBOLS>;
using DistCode = HuffmanCode<8, MAX_DIST_SYMBOLS>;
using CodeLenCode = HuffmanCode<7, CODELEN_SYMBOLS>;

enum CodeKind : uint8_t { CODE_OF_CODE_LENGTHS, CODE_OF_DATA };

const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code-length code's lengths.
const uint8_t CODELEN_ORDER[CODELEN_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// ---- State of the one stream being decoded ----------------------------------

InflateSource source;
InflateSink sink;
uint32_t output_limit;
InflateStatus failure;  // why put_byte or copy_match gave false

uint8_t input[INPUT_SIZE];
uint16_t input_pos;      // next unread byte of input
uint16_t input_length;   // bytes of input filled by the last read
bool input_done;         // the source has said it has no more
uint32_t input_overrun;  // zero bytes fed to the bit buffer after the end
uint32_t bit_buffer;     // unread bits, the next one lowest
uint8_t bit_count;       // valid bits in bit_buffer, at most 32

uint8_t window[WINDOW_SIZE];  // the output, which is also the history of matches
uint16_t window_pos;          // bytes of window not yet handed to the sink; < WINDOW_SIZE
uint32_t flushed;             // bytes handed to the sink

LitLenCode litlen_code;
DistCode dist_code;
CodeLenCode codelen_code;
uint8_t code_lengths[286 + 30];  // a dynamic block's lengths: literal/length, then distance

// ---- Input ------------------------------------------------------------------

// The next byte when input is empty: reads more, or after the end gives a zero
// and counts it, so that the decoder can run on to a check point and report
// the truncation there.
uint8_t refill_input() {
    if (!input_done) {
        int32_t count = source.read(source.context, input, INPUT_SIZE);
        if (count > 0) {
            input_length = count > INPUT_SIZE ? INPUT_SIZE : static_cast<uint16_t>(count);
            input_pos = 1;
            return input[0];
        }
        if (count < 0) {
            failure = INFLATE_READ_FAILED;
        }
        input_done = true;
        input_pos = 0;
        input_length = 0;
    }
    if (input_overrun < 0xFFFFFFu) {
        ++input_overrun;
    }
    return 0;
}

inline uint8_t next_input_byte() {
    if (input_pos < input_length) {
        return input[input_pos++];
    }
    return refill_input();
}

// Fills the bit buffer to at least 25 bits.
inline void refill_bits() {
    while (bit_count <= 24) {
        bit_buffer |= static_cast<uint32_t>(next_input_byte()) << bit_count;
        bit_count = static_cast<uint8_t>(bit_count + 8);
    }
}

// The next count bits (at most 16), the first one lowest.
inline uint16_t take_bits(uint8_t count) {
    if (bit_count < count) {
        refill_bits();
    }
    uint16_t value = static_cast<uint16_t>(bit_buffer & ((1u << count) - 1));
    bit_buffer >>= count;
    bit_count = static_cast<uint8_t>(bit_count - count);
    return value;
}

inline void drop_bits(uint8_t count) {
    bit_buffer >>= count;
    bit_count = static_cast<uint8_t>(bit_count - count);
}

// True when the decoder has used bits past the end of the real input. The
// zero bytes after the end are always the last ones in the bit buffer.
inline bool input_overran() {
    return input_overrun != 0 && input_overrun * 8 > bit_count;
}

// The status after a check point, INFLATE_OK when decoding may go on.
InflateStatus input_status() {
    if (failure == INFLATE_READ_FAILED) {
        return INFLATE_READ_FAILED;
    }
    return input_overran() ? INFLATE_INPUT_ENDED : INFLATE_OK;
}

// ---- Output -----------------------------------------------------------------

// Hands the window's pending bytes to the sink.
bool flush_window() {
    if (window_pos == 0) {
        return true;
    }
    if (window_pos > output_limit - flushed) {
        failure = INFLATE_OUTPUT_TOO_LARGE;
        return false;
    }
    if (!sink.write(sink.context, window, window_pos)) {
        failure = INFLATE_WRITE_FAILED;
        return false;
    }
    flushed += window_pos;
    return true;
}

inline bool put_byte(uint8_t value) {
    window[window_pos++] = value;
    if (window_pos == WINDOW_SIZE) {
        if (!flush_window()) {
            return false;
        }
        window_pos = 0;
    }
    return true;
}

// Copies length bytes from distance back; the distance has been checked
// against the output so far.
bool copy_match(uint16_t length, uint16_t distance) {
    uint16_t from = static_cast<uint16_t>((window_pos - distance) & WINDOW_MASK);
    while (length > 0) {
        uint16_t chunk = length;
        if (chunk > WINDOW_SIZE - window_pos) {
            chunk = static_cast<uint16_t>(WINDOW_SIZE - window_pos);
        }
        if (chunk > WINDOW_SIZE - from) {
            chunk = static_cast<uint16_t>(WINDOW_SIZE - from);
        }
        // A forward byte copy: when the match overlaps its own output, the
        // bytes it repeats are the ones just written.
        uint8_t* to_bytes = window + window_pos;
        const uint8_t* from_bytes = window + from;
        for (uint16_t i = 0; i < chunk; ++i) {
            to_bytes[i] = from_bytes[i];
        }
        window_pos = static_cast<uint16_t>(window_pos + chunk);
        from = static_cast<uint16_t>((from + chunk) & WINDOW_MASK);
        length = static_cast<uint16_t>(length - chunk);
        if (window_pos == WINDOW_SIZE) {
            if (!flush_window()) {
                return false;
            }
            window_pos = 0;
        }
    }
    return true;
}

// ---- Codes ------------------------------------------------------------------

// Builds code from the lengths of its symbols (0: not in the code). Refuses
// an over-subscribed set and an incomplete one, except the two that deflate
// writers produce: an empty code, and a data code with a single 1-bit word.
template <int ROOT, int SYMBOLS>
bool build_code(HuffmanCode<ROOT, SYMBOLS>& code, const uint8_t* lengths, uint16_t symbol_count,
                CodeKind kind) {
    if (symbol_count > SYMBOLS) {
        return false;
    }
    for (int length = 0; length <= MAX_CODE_BITS; ++length) {
        code.count[length] = 0;
    }
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] > MAX_CODE_BITS) {
            return false;
        }
        ++code.count[lengths[symbol]];
    }
    code.count[0] = 0;
    for (uint16_t i = 0; i < (1u << ROOT); ++i) {
        code.lookup[i] = 0;
    }

    int32_t left = 1;  // code words not yet used at the current length
    int max_length = 0;
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        left = left * 2 - code.count[length];
        if (left < 0) {
            return false;
        }
        if (code.count[length] != 0) {
            max_length = length;
        }
    }
    if (max_length == 0) {
        return true;  // no words: every decode through it fails
    }
    if (left > 0 && (kind == CODE_OF_CODE_LENGTHS || max_length != 1)) {
        return false;
    }

    uint16_t offset[MAX_CODE_BITS + 2];
    uint16_t next_code[MAX_CODE_BITS + 1];
    offset[1] = 0;
    next_code[0] = 0;
    uint16_t first_code = 0;
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        offset[length + 1] = static_cast<uint16_t>(offset[length] + code.count[length]);
        first_code = static_cast<uint16_t>((first_code + code.count[length - 1]) << 1);
        next_code[length] = first_code;
    }
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
        uint8_t length = lengths[symbol];
        if (length == 0) {
            continue;
        }
        code.symbols[offset[length]++] = symbol;  // offset[length] < offset[length + 1] <= SYMBOLS
        if (length > ROOT) {
            continue;
        }
        // The word is sent first bit highest; the input gives it lowest first.
        uint16_t word = next_code[length]++;
        uint16_t reversed = 0;
        for (uint8_t bit = 0; bit < length; ++bit) {
            reversed = static_cast<uint16_t>((reversed << 1) | ((word >> bit) & 1));
        }
        uint16_t entry = static_cast<uint16_t>((symbol << 4) | length);
        for (uint32_t index = reversed; index < (1u << ROOT); index += 1u << length) {
            code.lookup[index] = entry;
        }
    }
    return true;
}

// Finds a word bit by bit from the counts of each length; -1 for bits that no
// word of the code begins with.
template <int ROOT, int SYMBOLS>
int decode_slow(const HuffmanCode<ROOT, SYMBOLS>& code) {
    uint32_t bits = bit_buffer;
    int32_t word = 0;   // the bits so far, first one highest
    int32_t first = 0;  // the first word of this length
    int32_t index = 0;  // where this length's symbols start
    for (uint8_t length = 1; length <= MAX_CODE_BITS; ++length) {
        word |= static_cast<int32_t>(bits & 1);
        bits >>= 1;
        int32_t count = code.count[length];
        if (word - first < count) {
            drop_bits(length);
            return code.symbols[index + (word - first)];
        }
        index += count;
        first = (first + count) << 1;
        word <<= 1;
    }
    return -1;
}

template <int ROOT, int SYMBOLS>
inline int decode(const HuffmanCode<ROOT, SYMBOLS>& code) {
    refill_bits();
    uint16_t entry = code.lookup[bit_buffer & ((1u << ROOT) - 1)];
    if ((entry & 15) != 0) {
        drop_bits(static_cast<uint8_t>(entry & 15));
        return entry >> 4;
    }
    return decode_slow(code);
}

// ---- Blocks -----------------------------------------------------------------

InflateStatus stored_block() {
    drop_bits(static_cast<uint8_t>(bit_count & 7));
    uint16_t length = take_bits(16);
    uint16_t complement = take_bits(16);
    InflateStatus status = input_status();
    if (status != INFLATE_OK) {
        return status;
    }
    if (length != static_cast<uint16_t>(~complement)) {
        return INFLATE_BAD_STORED_LENGTH;
    }
    // Whole bytes already in the bit buffer come first.
    while (length > 0 && bit_count >= 8) {
        if (!put_byte(static_cast<uint8_t>(take_bits(8)))) {
            return failure;
        }
        --length;
    }
    while (length > 0) {
        if (input_pos == input_length) {
            uint8_t value = refill_input();
            status = input_status();
            if (input_overrun != 0) {
                return status != INFLATE_OK ? status : INFLATE_INPUT_ENDED;
            }
            if (!put_byte(value)) {
                return failure;
            }
            --length;
            continue;
        }
        uint16_t chunk = static_cast<uint16_t>(input_length - input_pos);
        if (chunk > length) {
            chunk = length;
        }
        if (chunk > WINDOW_SIZE - window_pos) {
            chunk = static_cast<uint16_t>(WINDOW_SIZE - window_pos);
        }
        for (uint16_t i = 0; i < chunk; ++i) {
            window[window_pos + i] = input[input_pos + i];
        }
        input_pos = static_cast<uint16_t>(input_pos + chunk);
        window_pos = static_cast<uint16_t>(window_pos + chunk);
        length = static_cast<uint16_t>(length - chunk);
        if (window_pos == WINDOW_SIZE) {
            if (!flush_window()) {
                return failure;
            }
            window_pos = 0;
        }
    }
    return INFLATE_OK;
}

// Decodes symbols with litlen_code and dist_code up to the end of the block.
InflateStatus coded_block() {
    for (;;) {
        int symbol = decode(litlen_code);
        if (input_overrun != 0) {
            InflateStatus status = input_status();
            if (status != INFLATE_OK) {
                return status;
            }
        }
        if (symbol < 256) {
            if (symbol < 0) {
                return INFLATE_BAD_SYMBOL;
            }
            if (!put_byte(static_cast<uint8_t>(symbol))) {
                return failure;
            }
            continue;
        }
        if (symbol == 256) {
            return INFLATE_OK;
        }
        symbol -= 257;
        if (symbol >= 29) {
            return INFLATE_BAD_SYMBOL;
        }
        uint16_t length =
            static_cast<uint16_t>(LENGTH_BASE[symbol] + take_bits(LENGTH_EXTRA[symbol]));
        int dist_symbol = decode(dist_code);
        if (dist_symbol < 0 || dist_symbol >= 30) {
            return input_overran() ? INFLATE_INPUT_ENDED : INFLATE_BAD_SYMBOL;
        }
        uint16_t distance =
            static_cast<uint16_t>(DIST_BASE[dist_symbol] + take_bits(DIST_EXTRA[dist_symbol]));
        if (input_overrun != 0) {
            InflateStatus status = input_status();
            if (status != INFLATE_OK) {
                return status;
            }
        }
        if (distance > flushed + window_pos) {
            return INFLATE_DISTANCE_TOO_FAR;
        }
        if (!copy_match(length, distance)) {
            return failure;
        }
    }
}

void build_fixed_codes() {
    uint16_t symbol = 0;
    for (; symbol < 144; ++symbol) {
        code_lengths[symbol] = 8;
    }
    for (; symbol < 256; ++symbol) {
        code_lengths[symbol] = 9;
    }
    for (; symbol < 280; ++symbol) {
        code_lengths[symbol] = 7;
    }
    for (; symbol < MAX_LITLEN_SYMBOLS; ++symbol) {
        code_lengths[symbol] = 8;
    }
    build_code(litlen_code, code_lengths, MAX_LITLEN_SYMBOLS, CODE_OF_DATA);
    for (symbol = 0; symbol < MAX_DIST_SYMBOLS; ++symbol) {
        code_lengths[symbol] = 5;
    }
    build_code(dist_code, code_lengths, MAX_DIST_SYMBOLS, CODE_OF_DATA);
}

InflateStatus read_dynamic_codes() {
    uint16_t litlen_count = static_cast<uint16_t>(take_bits(5) + 257);
    uint16_t dist_count = static_cast<uint16_t>(take_bits(5) + 1);
    uint16_t codelen_count = static_cast<uint16_t>(take_bits(4) + 4);
    if (litlen_count > 286 || dist_count > 30) {
        return INFLATE_BAD_CODE_LENGTHS;
    }
    uint8_t codelen_lengths[CODELEN_SYMBOLS] = {};
    for (uint16_t i = 0; i < codelen_count; ++i) {
        codelen_lengths[CODELEN_ORDER[i]] = static_cast<uint8_t>(take_bits(3));
    }
    InflateStatus status = input_status();
    if (status != INFLATE_OK) {
        return status;
    }
    if (!build_code(codelen_code, codelen_lengths, CODELEN_SYMBOLS, CODE_OF_CODE_LENGTHS)) {
        return INFLATE_BAD_CODE_LENGTHS;
    }

    uint16_t total = static_cast<uint16_t>(litlen_count + dist_count);  // <= sizeof code_lengths
    uint16_t index = 0;
    while (index < total) {
        int symbol = decode(codelen_code);
        if (symbol < 0) {
            return input_overran() ? INFLATE_INPUT_ENDED : INFLATE_BAD_CODE_LENGTHS;
        }
        if (symbol < 16) {
            code_lengths[index++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        uint16_t repeat;
        if (symbol == 16) {
            if (index == 0) {
                return INFLATE_BAD_CODE_LENGTHS;
            }
            value = code_lengths[index - 1];
            repeat = static_cast<uint16_t>(3 + take_bits(2));
        } else if (symbol == 17) {
            repeat = static_cast<uint16_t>(3 + take_bits(3));
        } else {
            repeat = static_cast<uint16_t>(11 + take_bits(7));
        }
        if (repeat > total - index) {
            return INFLATE_BAD_CODE_LENGTHS;
        }
        while (repeat-- > 0) {
            code_lengths[index++] = value;
        }
    }
    status = input_status();
    if (status != INFLATE_OK) {
        return status;
    }
    if (code_lengths[256] == 0) {
        return INFLATE_BAD_CODE_LENGTHS;  // a block must be able to end
    }
    if (!build_code(litlen_code, code_lengths, litlen_count, CODE_OF_DATA) ||
        !build_code(dist_code, code_lengths + litlen_count, dist_count, CODE_OF_DATA)) {
        return INFLATE_BAD_CODE_LENGTHS;
    }
    return INFLATE_OK;
}

void start_stream(InflateSource from, InflateSink to, uint32_t limit) {
    source = from;
    sink = to;
    output_limit = limit;
    failure = INFLATE_OK;
    input_pos = 0;
    input_length = 0;
    input_done = false;
    input_overrun = 0;
    bit_buffer = 0;
    bit_count = 0;
    window_pos = 0;
    flushed = 0;
}

InflateOutcome finish_stream(InflateStatus status) {
    if (status == INFLATE_OK && !flush_window()) {
        status = failure;
    }
    if (status == INFLATE_OK) {
        window_pos = 0;
    }
    return InflateOutcome{status, flushed};
}

}  // namespace

InflateOutcome inflate_stream(InflateSource from, InflateSink to, uint32_t limit) {
    start_stream(from, to, limit);
    InflateStatus status = INFLATE_OK;
    bool last_block = false;
    while (!last_block && status == INFLATE_OK) {
        last_block = take_bits(1) != 0;
        uint16_t type = take_bits(2);
        status = input_status();
        if (status != INFLATE_OK) {
            break;
        }
        if (type == 0) {
            status = stored_block();
        } else if (type == 1) {
            build_fixed_codes();
            status = coded_block();
        } else if (type == 2) {
            status = read_dynamic_codes();
            if (status == INFLATE_OK) {
                status = coded_block();
            }
        } else {
            status = INFLATE_BAD_BLOCK_TYPE;
        }
    }
    return finish_stream(status);
}

InflateOutcome copy_stored_stream(InflateSource from, InflateSink to, uint32_t limit) {
    start_stream(from, to, limit);
    for (;;) {
        int32_t count = source.read(source.context, window, WINDOW_SIZE);
        if (count < 0) {
            return InflateOutcome{INFLATE_READ_FAILED, flushed};
        }
        if (count == 0) {
            return InflateOutcome{INFLATE_OK, flushed};
        }
        window_pos = count > WINDOW_SIZE ? WINDOW_SIZE : static_cast<uint16_t>(count);
        if (!flush_window()) {
            return InflateOutcome{failure, flushed};
        }
        window_pos = 0;
    }
}

const char* inflate_status_text(InflateStatus status) {
    switch (status) {
    case INFLATE_OK:
        return "no error";
    case INFLATE_BAD_BLOCK_TYPE:
        return "bad block type";
    case INFLATE_BAD_STORED_LENGTH:
        return "bad stored block length";
    case INFLATE_BAD_CODE_LENGTHS:
        return "bad code lengths";
    case INFLATE_BAD_SYMBOL:
        return "bad code";
    case INFLATE_DISTANCE_TOO_FAR:
        return "distance too far back";
    case INFLATE_INPUT_ENDED:
        return "data ends early";
    case INFLATE_OUTPUT_TOO_LARGE:
        return "larger than its stated size";
    case INFLATE_READ_FAILED:
        return "read error";
    case INFLATE_WRITE_FAILED:
        return "write failed";
    }
    return "unknown error";
}

}  // namespace unpack
