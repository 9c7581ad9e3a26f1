#include "unpacker/inflate.h"

namespace unpack {

namespace {

constexpr uint16_t WINDOW_SIZE = 32768;  // the farthest a deflate match reaches back
constexpr uint16_t WINDOW_MASK = WINDOW_SIZE - 1;
constexpr uint16_t INPUT_SIZE = 2048;  // the read-ahead block (unpacker_main.cpp) holds more
constexpr unsigned MAX_CODE_BITS = 15;
constexpr unsigned MAX_MATCH = 258;
constexpr uint16_t MAX_LITLEN_SYMBOLS = 288;  // 286 in use; the fixed code names 288
constexpr uint16_t MAX_DIST_SYMBOLS = 32;     // 30 in use; the fixed code names 32
constexpr uint16_t CODELEN_SYMBOLS = 19;
constexpr uint16_t END_OF_BLOCK = 256;
constexpr uint16_t LITLEN_IN_USE = 286;
constexpr uint16_t DIST_IN_USE = 30;

// The bit buffer is a machine word: 32 bits in the 16-bit DOS build (one
// register of a 386), 64 on the host. Both machines are little-endian, so
// a word loaded from the input holds its bytes in stream order.
using BitBuffer = size_t;
constexpr unsigned BUFFER_BITS = sizeof(BitBuffer) * 8;
constexpr bool WIDE_BUFFER = BUFFER_BITS >= 64;

// ---- Code tables ------------------------------------------------------------
//
// A code's table is indexed by its next ROOT input bits, and every entry is
// value << 8 | kind | bits, where bits (0 to 20) is the number of input bits
// the entry stands for and kind says what value is:
//   ENTRY_SYMBOL  a literal byte, a distance symbol or a code-length symbol;
//                 bits is its code word's length.
//   ENTRY_LENGTH  a match length less 3, its extra bits already read: the
//                 table has an entry for each value of them, and bits counts
//                 the code word and the extra bits together. Lengths whose
//                 word and extra bits fit the first table only.
//   ENTRY_OTHER   END_VALUE (the end of the block), INVALID_VALUE (bits that
//                 no word of the code begins with, or a symbol deflate does
//                 not use), or FIRST_LENGTH_VALUE + n: length symbol 257 + n,
//                 whose extra bits follow.
//   ENTRY_LINK    a word longer than ROOT begins here: value is the start of
//                 its second-level table after the first table, halved, and
//                 bits that table's number of index bits. The second-level
//                 table is indexed by the bits after the first ROOT; its
//                 entries count the whole word in bits, and are never links
//                 or resolved lengths.
// Second-level tables are at least 2 entries long and follow each other, so
// each starts at an even distance from the first table's end. Each is as
// small as the code allows; the largest total any valid code needs is known
// from an exhaustive search over all codes (2^ROOT plus 308 entries for 286
// literal/length symbols with 10 root bits, 294 for 288 with 11, plus 144
// for 30 distance symbols with 8).
constexpr uint16_t ENTRY_BITS = 0x1F;
constexpr uint16_t ENTRY_KIND = 0x60;
constexpr uint16_t ENTRY_SYMBOL = 0x00;
constexpr uint16_t ENTRY_LENGTH = 0x20;
constexpr uint16_t ENTRY_OTHER = 0x40;
constexpr uint16_t ENTRY_LINK = 0x60;
constexpr uint16_t END_VALUE = 0;
constexpr uint16_t INVALID_VALUE = 1;
constexpr uint16_t FIRST_LENGTH_VALUE = 2;
constexpr uint16_t INVALID_ENTRY = (INVALID_VALUE << 8) | ENTRY_OTHER;

// 11 bits where memory is plentiful (the 64-bit host), 10 in the DOS
// segment's 64 KiB.
constexpr unsigned LITLEN_ROOT = WIDE_BUFFER ? 11 : 10;
constexpr unsigned DIST_ROOT = 8;
constexpr unsigned CODELEN_ROOT = 7;  // the code-length code's words have at most 7 bits
constexpr uint16_t LITLEN_TABLE_SIZE = (1u << LITLEN_ROOT) + (LITLEN_ROOT == 11 ? 294 : 308);
constexpr uint16_t DIST_TABLE_SIZE = (1u << DIST_ROOT) + 144;
constexpr uint16_t CODELEN_TABLE_SIZE = 1u << CODELEN_ROOT;

// What a table's symbols are, which decides their entries.
enum CodeKind : uint8_t { CODE_OF_CODE_LENGTHS, CODE_OF_LITERALS_AND_LENGTHS, CODE_OF_DISTANCES };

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

// ---- Margins of the fast loop ------------------------------------------------

// The input bytes the loop may read after its check of the input: a match
// refills at most four times, each reading one word and keeping all but one
// of its bytes.
constexpr uint16_t FAST_INPUT_MARGIN = 4 * sizeof(BitBuffer);
// How far the fast loop may write past the window's end, into the slack
// after it: a symbol begins before the end, and it is the longest match, or
// one of the literals that can come between two checks (a check comes with
// every refill, and a refill whenever fewer than 15 bits are left, so at
// most BUFFER_BITS - 14 one-bit literals fall between).
constexpr uint16_t WINDOW_SLACK = MAX_MATCH + BUFFER_BITS;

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
BitBuffer bit_buffer;    // unread bits, the next one lowest; none above bit_count
unsigned bit_count;      // valid bits in bit_buffer, fewer than BUFFER_BITS

// The output, which is also the history of matches, and the slack the fast
// loop writes into past its end: those bytes are moved to the start when the
// window has been handed over.
uint8_t window[WINDOW_SIZE + WINDOW_SLACK];
uint16_t window_pos;  // bytes of window not yet handed to the sink; < WINDOW_SIZE between symbols
uint32_t flushed;     // bytes handed to the sink

uint16_t litlen_table[LITLEN_TABLE_SIZE];
uint16_t dist_table[DIST_TABLE_SIZE];
uint16_t codelen_table[CODELEN_TABLE_SIZE];
uint8_t code_lengths[286 + 30];  // a dynamic block's lengths: literal/length, then distance
uint16_t sorted_symbols[MAX_LITLEN_SYMBOLS];  // build_table's work: symbols in code order

// ---- Input ------------------------------------------------------------------

// Moves the unread input to the buffer's start and fills the rest from the
// source, so that the fast loop can go on; false once the source has ended
// (or failed, which failure then says).
bool top_up_input() {
    if (input_done) {
        return false;
    }
    const uint16_t kept = static_cast<uint16_t>(input_length - input_pos);
    __builtin_memmove(input, input + input_pos, kept);
    input_pos = 0;
    input_length = kept;
    const uint16_t room = static_cast<uint16_t>(INPUT_SIZE - kept);
    const int32_t count = source.read(source.context, input + kept, room);
    if (count > 0) {
        input_length = static_cast<uint16_t>(kept + (count > room ? room : count));
        return true;
    }
    if (count < 0) {
        failure = INFLATE_READ_FAILED;
    }
    input_done = true;
    return false;
}

// The next byte when input is empty: reads more, or after the end gives a zero
// and counts it, so that the decoder can run on to a check point and report
// the truncation there.
uint8_t refill_input() {
    if (top_up_input()) {
        return input[input_pos++];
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

// Fills the bit buffer to at least 25 bits: on the 64-bit host with one
// word where the input has it (the code-length codes of every block are read
// here), else a byte at a time.
inline void refill_bits() {
    if (WIDE_BUFFER && bit_count <= 24 && input_length - input_pos >= int(sizeof(BitBuffer))) {
        BitBuffer word;
        __builtin_memcpy(&word, input + input_pos, sizeof word);
        bit_buffer |= word << bit_count;
        input_pos = static_cast<uint16_t>(input_pos + ((BUFFER_BITS - 1 - bit_count) >> 3));
        bit_count |= BUFFER_BITS - 8;
        bit_buffer &= (static_cast<BitBuffer>(1) << bit_count) - 1;  // nothing above the count
    }
    while (bit_count <= 24) {
        bit_buffer |= static_cast<BitBuffer>(next_input_byte()) << bit_count;
        bit_count += 8;
    }
}

// The next count bits (at most 16), the first one lowest.
inline uint16_t take_bits(unsigned count) {
    if (bit_count < count) {
        refill_bits();
    }
    uint16_t value = static_cast<uint16_t>(bit_buffer & ((1u << count) - 1));
    bit_buffer >>= count;
    bit_count -= count;
    return value;
}

inline void drop_bits(unsigned count) {
    bit_buffer >>= count;
    bit_count -= count;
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

// Hands the full window to the sink and moves what the fast loop wrote into
// the slack to the window's start, where it belongs.
bool wrap_window() {
    const uint16_t over = static_cast<uint16_t>(window_pos - WINDOW_SIZE);
    window_pos = WINDOW_SIZE;
    if (!flush_window()) {
        return false;
    }
    __builtin_memcpy(window, window + WINDOW_SIZE, over);  // over <= WINDOW_SLACK: apart
    window_pos = over;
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

// Copies length bytes from distance back, across the window's end where
// they meet it; the distance has been checked against the output so far.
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

// Builds the table of a code from the lengths of its symbols (0: not in the
// code). Refuses an over-subscribed set and an incomplete one, except the
// two that deflate writers produce: an empty code, and a data code with a
// single 1-bit word.
bool build_table(uint16_t* table, uint16_t capacity, unsigned root, const uint8_t* lengths,
                 uint16_t symbol_count, CodeKind kind) {
    uint16_t count[MAX_CODE_BITS + 1] = {};
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] > MAX_CODE_BITS) {
            return false;
        }
        ++count[lengths[symbol]];
    }
    count[0] = 0;
    const uint16_t root_size = static_cast<uint16_t>(1u << root);

    int32_t left = 1;  // code words not yet used at the current length
    unsigned max_length = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
        left = left * 2 - count[length];
        if (left < 0) {
            return false;
        }
        if (count[length] != 0) {
            max_length = length;
        }
    }
    if (left > 0 && max_length != 0 && (kind == CODE_OF_CODE_LENGTHS || max_length != 1)) {
        return false;
    }
    // A complete code's words cover every index of the first table; only
    // the empty code and the single 1-bit word leave some to be invalid.
    if (left > 0) {
        for (uint16_t i = 0; i < root_size; ++i) {
            table[i] = INVALID_ENTRY;
        }
        if (max_length == 0) {
            return true;  // no words: every decode through it fails
        }
    }

    // The symbols in code order: by length, then by value.
    uint16_t offset[MAX_CODE_BITS + 1];
    offset[1] = 0;
    for (unsigned length = 1; length < MAX_CODE_BITS; ++length) {
        offset[length + 1] = static_cast<uint16_t>(offset[length] + count[length]);
    }
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] != 0) {
            sorted_symbols[offset[lengths[symbol]]++] = symbol;  // < symbol_count <= 288
        }
    }
    const uint16_t word_count = offset[MAX_CODE_BITS];

    // Each word in turn, kept reversed (first bit lowest, as the input gives
    // it), counting up in the order of the code.
    uint16_t reversed = 0;
    uint16_t next_table = root_size;  // where the next second-level table goes
    uint16_t sub_start = 0;           // the second-level table being filled
    unsigned sub_bits = 0;
    uint16_t sub_prefix = root_size;  // the root bits it belongs to; none yet
    for (uint16_t i = 0; i < word_count; ++i) {
        const uint16_t symbol = sorted_symbols[i];
        const unsigned length = lengths[symbol];
        // The entry: a literal, distance or code-length symbol as it is;
        // other symbols of the literal/length code by their meaning.
        uint16_t value = symbol;
        uint16_t entry_kind = ENTRY_SYMBOL;
        unsigned extra = 0;  // extra bits resolved in the entry
        if (kind == CODE_OF_LITERALS_AND_LENGTHS && symbol >= END_OF_BLOCK) {
            entry_kind = ENTRY_OTHER;
            value = INVALID_VALUE;
            if (symbol == END_OF_BLOCK) {
                value = END_VALUE;
            } else if (symbol < LITLEN_IN_USE) {
                const uint16_t index = static_cast<uint16_t>(symbol - (END_OF_BLOCK + 1));
                value = static_cast<uint16_t>(FIRST_LENGTH_VALUE + index);
                if (length + LENGTH_EXTRA[index] <= root) {
                    entry_kind = ENTRY_LENGTH;
                    extra = LENGTH_EXTRA[index];
                    value = static_cast<uint16_t>(LENGTH_BASE[index] - 3);
                }
            }
        } else if (kind == CODE_OF_DISTANCES && symbol >= DIST_IN_USE) {
            entry_kind = ENTRY_OTHER;
            value = INVALID_VALUE;
        }
        if (length <= root) {
            // One entry for each value of the resolved extra bits, which
            // follow the word in the index.
            const uint16_t step = static_cast<uint16_t>(1u << (length + extra));
            for (uint16_t more = 0; more < (1u << extra); ++more) {
                const uint16_t entry =
                    static_cast<uint16_t>(((value + more) << 8) | entry_kind | (length + extra));
                for (uint16_t index = static_cast<uint16_t>(reversed | (more << length));
                     index < root_size; index = static_cast<uint16_t>(index + step)) {
                    table[index] = entry;
                }
            }
        } else {
            const uint16_t prefix = static_cast<uint16_t>(reversed & (root_size - 1));
            if (prefix != sub_prefix) {
                // A new second-level table, as large as the longest word
                // under this prefix needs: it grows while the words still to
                // come at each length leave part of it open.
                sub_bits = length - root;
                int32_t open = 1 << sub_bits;
                while (sub_bits + root < max_length) {
                    open -= count[sub_bits + root];
                    if (open <= 0) {
                        break;
                    }
                    ++sub_bits;
                    open <<= 1;
                }
                if (next_table + (1u << sub_bits) > capacity) {
                    return false;  // never for a valid code: capacity is the proven maximum
                }
                sub_start = next_table;
                next_table = static_cast<uint16_t>(next_table + (1u << sub_bits));
                sub_prefix = prefix;
                table[prefix] = static_cast<uint16_t>((((sub_start - root_size) / 2) << 8) |
                                                      ENTRY_LINK | sub_bits);
            }
            const uint16_t entry = static_cast<uint16_t>((value << 8) | entry_kind | length);
            const uint16_t sub_size = static_cast<uint16_t>(1u << sub_bits);
            for (uint16_t index = static_cast<uint16_t>(reversed >> root); index < sub_size;
                 index = static_cast<uint16_t>(index + (1u << (length - root)))) {
                table[sub_start + index] = entry;
            }
        }
        // The words still to come, for the sizing of later tables.
        --count[length];
        // The next word of this length, reversed: add one at the word's
        // first bit, carrying towards the lowest.
        uint16_t bit = static_cast<uint16_t>(1u << (length - 1));
        while ((reversed & bit) != 0) {
            bit >>= 1;
        }
        reversed = bit == 0 ? 0 : static_cast<uint16_t>((reversed & (bit - 1)) + bit);
    }
    return true;
}

const uint16_t LOW_BITS[16] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F,
                               0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF};

// The table entry for the bits at the bottom of bits; a link is followed.
[[gnu::always_inline]] inline uint16_t lookup(const uint16_t* table, unsigned root,
                                              BitBuffer bits) {
    uint16_t entry = table[bits & ((1u << root) - 1)];
    if ((entry & ENTRY_KIND) == ENTRY_LINK) {
        entry = table[(1u << root) + 2 * (entry >> 8) +
                      ((bits >> root) & LOW_BITS[entry & ENTRY_BITS])];
    }
    return entry;
}

// The next entry through a table, with its bits taken; INVALID_ENTRY, with
// nothing taken, for bits that no word of the code begins with.
uint16_t decode(const uint16_t* table, unsigned root) {
    refill_bits();
    const uint16_t entry = lookup(table, root, bit_buffer);
    if (entry == INVALID_ENTRY) {
        return entry;
    }
    drop_bits(entry & ENTRY_BITS);
    return entry;
}

// ---- The fast loop ----------------------------------------------------------
//
// While the input buffer holds enough bytes for the longest symbol and the
// window enough room for the longest match, symbols are decoded with the
// bit buffer in local variables, whole words loaded from the input, and no
// checks of the input's end or of the window's for each byte. The careful
// path above takes over near either edge.

// Words of unaligned bytes, copied so that no alignment is assumed.
[[gnu::always_inline]] inline BitBuffer load_word(const uint8_t* from) {
    BitBuffer word;
    __builtin_memcpy(&word, from, sizeof word);
    return word;
}

[[gnu::always_inline]] inline void copy_word(uint8_t* to, const uint8_t* from) {
    BitBuffer word;
    __builtin_memcpy(&word, from, sizeof word);
    __builtin_memcpy(to, &word, sizeof word);
}

[[gnu::always_inline]] inline void copy_four(uint8_t* to, const uint8_t* from) {
    uint32_t word;
    __builtin_memcpy(&word, from, sizeof word);
    __builtin_memcpy(to, &word, sizeof word);
}

// Tops the bit buffer up to at least BUFFER_BITS - 8 bits with one load,
// advancing over the whole bytes it took. The bits above the new count are
// the low bits of the next byte, which the next refill adds again in the same
// place, so they do no harm.
#define KIT_REFILL_FAST()                                                                          \
    do {                                                                                           \
        bits |= load_word(in) << count;                                                            \
        in += (BUFFER_BITS - 1 - count) >> 3;                                                      \
        count |= BUFFER_BITS - 8;                                                                  \
    } while (false)

// Copies length (3 to 258) bytes from distance back, where the source lies
// wholly in the window behind out. Every word is read after the words before
// it were written, and none is written past the match's end, where the
// window still holds history.
[[gnu::always_inline]] inline void copy_inside(uint8_t* out, unsigned length, unsigned distance) {
    const uint8_t* from = out - distance;
    if (distance >= 4) {
        if (length <= 8) {
            if (length >= 4) {
                copy_four(out, from);
                copy_four(out + length - 4, from + length - 4);
            } else {
                out[0] = from[0];
                out[1] = from[1];
                out[2] = from[2];
            }
            return;
        }
        uint8_t* const last = out + length - sizeof(BitBuffer);
        if (distance >= sizeof(BitBuffer)) {
            do {
                copy_word(out, from);
                out += sizeof(BitBuffer);
                from += sizeof(BitBuffer);
            } while (out < last);
            copy_word(last, last - distance);
            return;
        }
    }
    if (distance == 1) {
        __builtin_memset(out, *from, length);
        return;
    }
    do {
        *out++ = *from++;
    } while (--length != 0);
}

enum FastExit : uint8_t { FAST_AT_EDGE, FAST_END_OF_BLOCK, FAST_FAILED };

FastExit decode_fast(InflateStatus& status) {
    if (input_length - input_pos < FAST_INPUT_MARGIN) {
        return FAST_AT_EDGE;
    }
    const uint8_t* in = input + input_pos;
    const uint8_t* const in_last = input + input_length - FAST_INPUT_MARGIN;
    uint8_t* out = window + window_pos;
    uint8_t* const out_last = window + WINDOW_SIZE - 1;  // where a symbol may begin
    BitBuffer bits = bit_buffer;
    unsigned count = bit_count;
    FastExit exit = FAST_AT_EDGE;
    for (;;) {
        if (count < MAX_CODE_BITS) {
            if (in > in_last || out > out_last) {
                break;
            }
            KIT_REFILL_FAST();
        }
        uint16_t entry = litlen_table[bits & ((1u << LITLEN_ROOT) - 1)];
        if ((entry & ENTRY_KIND) == ENTRY_SYMBOL) {
            bits >>= entry & ENTRY_BITS;
            count -= static_cast<uint8_t>(entry);  // the kind is 0
            *out++ = static_cast<uint8_t>(entry >> 8);
            continue;
        }
        // Everything but a literal from the first table: a match needs both
        // margins, and leaves at once if they are gone, before any of its
        // bits are taken.
        if (in > in_last || out > out_last) {
            break;
        }
        if ((entry & ENTRY_KIND) == ENTRY_LINK) {
            entry = litlen_table[(1u << LITLEN_ROOT) + 2 * (entry >> 8) +
                                 ((bits >> LITLEN_ROOT) & LOW_BITS[entry & ENTRY_BITS])];
            if ((entry & ENTRY_KIND) == ENTRY_SYMBOL) {
                bits >>= entry & ENTRY_BITS;
                count -= static_cast<uint8_t>(entry);
                *out++ = static_cast<uint8_t>(entry >> 8);
                continue;
            }
        }
        unsigned length;
        if ((entry & ENTRY_OTHER) == 0) {  // neither a literal nor a link: a length
            bits >>= entry & ENTRY_BITS;
            count -= entry & ENTRY_BITS;
            length = (entry >> 8) + 3;
        } else {
            const unsigned value = entry >> 8;
            if (value == END_VALUE) {
                bits >>= entry & ENTRY_BITS;
                count -= entry & ENTRY_BITS;
                exit = FAST_END_OF_BLOCK;
                break;
            }
            if (value == INVALID_VALUE) {
                status = INFLATE_BAD_SYMBOL;
                exit = FAST_FAILED;
                break;
            }
            bits >>= entry & ENTRY_BITS;
            count -= entry & ENTRY_BITS;
            const unsigned index = value - FIRST_LENGTH_VALUE;
            const unsigned extra = LENGTH_EXTRA[index];
            if (count < extra) {
                KIT_REFILL_FAST();
            }
            length = LENGTH_BASE[index] + (bits & LOW_BITS[extra]);
            bits >>= extra;
            count -= extra;
        }

        if (count < MAX_CODE_BITS) {
            KIT_REFILL_FAST();
        }
        entry = dist_table[bits & ((1u << DIST_ROOT) - 1)];
        if ((entry & ENTRY_KIND) == ENTRY_LINK) {
            entry = dist_table[(1u << DIST_ROOT) + 2 * (entry >> 8) +
                               ((bits >> DIST_ROOT) & LOW_BITS[entry & ENTRY_BITS])];
        }
        if ((entry & ENTRY_KIND) != ENTRY_SYMBOL) {
            status = INFLATE_BAD_SYMBOL;
            exit = FAST_FAILED;
            break;
        }
        bits >>= entry & ENTRY_BITS;
        count -= static_cast<uint8_t>(entry);
        const unsigned symbol = entry >> 8;
        const unsigned extra = DIST_EXTRA[symbol];
        if (count < extra) {
            KIT_REFILL_FAST();
        }
        const unsigned distance = DIST_BASE[symbol] + (bits & LOW_BITS[extra]);
        bits >>= extra;
        count -= extra;

        const unsigned behind = static_cast<unsigned>(out - window);
        if (distance <= behind) {
            copy_inside(out, length, distance);
            out += length;
            continue;
        }
        if (flushed == 0) {
            status = INFLATE_DISTANCE_TOO_FAR;
            exit = FAST_FAILED;
            break;
        }
        // The source begins in the older part of the window, before its end;
        // what follows the end is an ordinary match from the window's start.
        unsigned first = distance - behind;
        if (first > length) {
            first = length;
        }
        const uint8_t* from = window + (behind + WINDOW_SIZE - distance);
        for (unsigned i = 0; i < first; ++i) {
            out[i] = from[i];
        }
        for (unsigned i = first; i < length; ++i) {
            out[i] = window[behind + i - distance];
        }
        out += length;
    }
    input_pos = static_cast<uint16_t>(in - input);
    window_pos = static_cast<uint16_t>(out - window);
    bit_buffer = bits & ((static_cast<BitBuffer>(1) << count) - 1);
    bit_count = count;
    return exit;
}

#undef KIT_REFILL_FAST

// ---- Blocks -----------------------------------------------------------------

InflateStatus stored_block() {
    drop_bits(bit_count & 7);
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
        __builtin_memcpy(window + window_pos, input + input_pos, chunk);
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

// Decodes symbols with litlen_table and dist_table up to the end of the
// block: in the fast loop while it can, one symbol at a time near the edges
// of the input and the window.
InflateStatus coded_block() {
    for (;;) {
        InflateStatus fast_status = INFLATE_OK;
        FastExit exit = decode_fast(fast_status);
        if (exit == FAST_FAILED) {
            return fast_status;
        }
        if (window_pos >= WINDOW_SIZE && !wrap_window()) {
            return failure;
        }
        if (exit == FAST_END_OF_BLOCK) {
            return INFLATE_OK;
        }
        // The loop stopped at the window's end, now wrapped, or near the end
        // of the input, which is topped up while the source has more.
        if (input_length - input_pos >= FAST_INPUT_MARGIN || top_up_input()) {
            continue;
        }
        uint16_t entry = decode(litlen_table, LITLEN_ROOT);
        if (input_overrun != 0) {
            InflateStatus status = input_status();
            if (status != INFLATE_OK) {
                return status;
            }
        }
        const uint16_t value = entry >> 8;
        uint16_t length;
        if ((entry & ENTRY_KIND) == ENTRY_SYMBOL) {
            if (!put_byte(static_cast<uint8_t>(value))) {
                return failure;
            }
            continue;
        }
        if ((entry & ENTRY_KIND) == ENTRY_LENGTH) {
            length = static_cast<uint16_t>(value + 3);
        } else if (value == END_VALUE) {
            return INFLATE_OK;
        } else if (value == INVALID_VALUE) {
            return INFLATE_BAD_SYMBOL;
        } else {
            const uint16_t index = static_cast<uint16_t>(value - FIRST_LENGTH_VALUE);
            length = static_cast<uint16_t>(LENGTH_BASE[index] + take_bits(LENGTH_EXTRA[index]));
        }
        entry = decode(dist_table, DIST_ROOT);
        if ((entry & ENTRY_KIND) != ENTRY_SYMBOL) {
            return input_overran() ? INFLATE_INPUT_ENDED : INFLATE_BAD_SYMBOL;
        }
        const uint16_t symbol = entry >> 8;
        uint16_t distance =
            static_cast<uint16_t>(DIST_BASE[symbol] + take_bits(DIST_EXTRA[symbol]));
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
    build_table(litlen_table, LITLEN_TABLE_SIZE, LITLEN_ROOT, code_lengths, MAX_LITLEN_SYMBOLS,
                CODE_OF_LITERALS_AND_LENGTHS);
    for (symbol = 0; symbol < MAX_DIST_SYMBOLS; ++symbol) {
        code_lengths[symbol] = 5;
    }
    build_table(dist_table, DIST_TABLE_SIZE, DIST_ROOT, code_lengths, MAX_DIST_SYMBOLS,
                CODE_OF_DISTANCES);
}

InflateStatus read_dynamic_codes() {
    uint16_t litlen_count = static_cast<uint16_t>(take_bits(5) + 257);
    uint16_t dist_count = static_cast<uint16_t>(take_bits(5) + 1);
    uint16_t codelen_count = static_cast<uint16_t>(take_bits(4) + 4);
    if (litlen_count > LITLEN_IN_USE || dist_count > DIST_IN_USE) {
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
    if (!build_table(codelen_table, CODELEN_TABLE_SIZE, CODELEN_ROOT, codelen_lengths,
                     CODELEN_SYMBOLS, CODE_OF_CODE_LENGTHS)) {
        return INFLATE_BAD_CODE_LENGTHS;
    }

    uint16_t total = static_cast<uint16_t>(litlen_count + dist_count);  // <= sizeof code_lengths
    uint16_t index = 0;
    while (index < total) {
        const uint16_t entry = decode(codelen_table, CODELEN_ROOT);
        if ((entry & ENTRY_KIND) != ENTRY_SYMBOL) {
            return input_overran() ? INFLATE_INPUT_ENDED : INFLATE_BAD_CODE_LENGTHS;
        }
        const uint16_t symbol = entry >> 8;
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
    if (code_lengths[END_OF_BLOCK] == 0) {
        return INFLATE_BAD_CODE_LENGTHS;  // a block must be able to end
    }
    if (!build_table(litlen_table, LITLEN_TABLE_SIZE, LITLEN_ROOT, code_lengths, litlen_count,
                     CODE_OF_LITERALS_AND_LENGTHS) ||
        !build_table(dist_table, DIST_TABLE_SIZE, DIST_ROOT, code_lengths + litlen_count,
                     dist_count, CODE_OF_DISTANCES)) {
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
