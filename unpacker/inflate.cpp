#include "unpacker/inflate.h"

namespace unpacker {

namespace {

constexpr uint16_t WINDOW_SIZE = 32768;  // the farthest a deflate match reaches back
constexpr uint16_t INPUT_SIZE = 2048;    // the read-ahead block (unpacker_main.cpp) holds more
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
// a word loaded from the input holds its bytes in stream order. Matches are
// copied a word at a time as well. The tests build the decoder a second
// time with KIT_INFLATE_WORD as uint32_t, to run the DOS build's form of it
// on the host.
#ifndef KIT_INFLATE_WORD
#define KIT_INFLATE_WORD size_t
#endif
using BitBuffer = KIT_INFLATE_WORD;
constexpr unsigned WORD_BYTES = sizeof(BitBuffer);
constexpr unsigned BUFFER_BITS = WORD_BYTES * 8;
constexpr bool WIDE_BUFFER = BUFFER_BITS >= 64;
// ---- Code tables ------------------------------------------------------------
//
// A code's table is indexed by its next ROOT input bits, and every entry is
// value << 8 | kind | bits, where bits (0 to 20) is the number of input bits
// the entry stands for and kind says what value is:
//   ENTRY_SYMBOL  a literal byte, a distance symbol or a code-length symbol;
//                 bits is its code word's length.
//   ENTRY_LENGTH  a match length, its extra bits already read: the table
//                 has an entry for each value of them, and bits counts the
//                 code word and the extra bits together. Lengths whose word
//                 and extra bits fit the first table only, and none of the
//                 two longest symbols, whose lengths pass 255.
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
// Lengths up to symbol 283's (226 at most) fit an entry's value; the two
// longest symbols' are never resolved.
constexpr unsigned LONGEST_RESOLVED = 27;

// The distance table is built as above, then widened to 32-bit entries that
// resolve the extra bits as well: a symbol's entry is its base distance
// << 16 | its word's length << 8 | the word's and the extra bits' length
// together; a link is its second-level table's start after the first table
// << 16 | DIST_LINK | that table's index bits; DIST_INVALID stands for bits
// that no word begins with, or a symbol deflate does not use. The low byte's
// kind bits lie above the bits any shift of the bit buffer counts.
constexpr uint32_t DIST_INVALID = 0x40;
constexpr uint32_t DIST_LINK = 0x80;
constexpr uint32_t DIST_KIND = DIST_INVALID | DIST_LINK;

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
// The repeat symbols 16, 17 and 18 of the code-length code: their least
// count and their extra bits.
const uint8_t REPEAT_LEAST[3] = {3, 3, 11};
const uint8_t REPEAT_EXTRA[3] = {2, 3, 7};
// The order in which a dynamic block lists the code-length code's lengths.
const uint8_t CODELEN_ORDER[CODELEN_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// ---- Margins of the fast loop ------------------------------------------------

// The input bytes the fast loop may read past the last place where it
// checked the input: a match refills at most three times after its check,
// each reading one word and keeping all but one of its bytes.
constexpr uint16_t FAST_INPUT_MARGIN = 4 * WORD_BYTES;
// The zero bytes put after the source's last byte, so that neither loop
// needs a check of its own for the end: a word more than the margin, so that
// the fast loop only comes to the end of them once it has taken bits that
// the source never gave.
constexpr uint16_t INPUT_PADDING = FAST_INPUT_MARGIN + WORD_BYTES;
// ---- The window ---------------------------------------------------------------
//
// In the DOS segment's 64 KiB the window is a ring of WINDOW_SIZE bytes: the
// output goes round it, handed over each time it fills, and a match whose
// source lies before the ring's start goes on from its end. On the host it
// is a straight run: WINDOW_SIZE bytes of history, then room for two more
// windows of output; when they are full, they are handed over and the last
// WINDOW_SIZE bytes move to the front. A match's source then always lies
// whole behind it, and the bytes after it are no history, so that a copy
// may write whole words past the match's end.
constexpr bool STRAIGHT_WINDOW = WIDE_BUFFER;
constexpr unsigned OUTPUT_START = STRAIGHT_WINDOW ? WINDOW_SIZE : 0;  // after the history kept
constexpr unsigned OUTPUT_END = OUTPUT_START + (STRAIGHT_WINDOW ? 2 : 1) * WINDOW_SIZE;
// The words a copy writes whatever the match's length, in a straight window.
constexpr unsigned COPY_WORDS = STRAIGHT_WINDOW ? 5 : 0;
// How far the fast loop may write past the output's end, into the slack
// after it: a symbol begins before the end, and it is the longest match with
// the words written past it, or one of the literals that can come between
// two checks (a check comes with every refill, and a refill whenever fewer
// than 15 bits are left, so at most BUFFER_BITS - 14 one-bit literals fall
// between).
constexpr unsigned WINDOW_SLACK = MAX_MATCH + COPY_WORDS * WORD_BYTES + BUFFER_BITS;

// ---- State of the one stream being decoded ----------------------------------

InflateSource g_source;
InflateSink g_sink;
uint32_t g_output_limit;
InflateStatus g_failure;  // why top_up_input or flush_window failed

uint8_t g_input[INPUT_SIZE + INPUT_PADDING];
uint16_t g_input_pos;     // next unread byte of input
uint16_t g_input_length;  // bytes of input filled, with the padding once the source has ended
uint16_t g_input_end;     // where the source's bytes end, once it has ended
bool g_input_done;        // the source has said it has no more; the padding follows
bool g_input_overrun;     // bits were wanted past the padding
BitBuffer g_bit_buffer;   // unread bits, the next one lowest; none above bit_count
unsigned g_bit_count;     // valid bits in bit_buffer, fewer than BUFFER_BITS

// The output, which is also the history of matches, and the slack the fast
// loop writes into past its end: those bytes are moved to their place when
// the output has been handed over.
uint8_t g_window[OUTPUT_END + WINDOW_SLACK];
unsigned g_window_pos;  // where the next byte goes; the output not yet handed over begins at
                        // OUTPUT_START, and ends before OUTPUT_END between blocks
uint32_t g_flushed;     // bytes handed to the sink

// Narrow entries as build_table writes them; the distance table is
// widened in place, and the code-length table, needed only before the
// distance table is built, shares its space.
using NarrowEntry [[gnu::may_alias]] = uint16_t;
NarrowEntry g_litlen_table[LITLEN_TABLE_SIZE];
uint32_t g_dist_table[DIST_TABLE_SIZE];
NarrowEntry* const codelen_table = reinterpret_cast<NarrowEntry*>(g_dist_table);
// A block's code lengths: literal/length, then distance (for the fixed
// code, 288 and 32).
uint8_t g_code_lengths[MAX_LITLEN_SYMBOLS + MAX_DIST_SYMBOLS];
uint16_t g_sorted_symbols[MAX_LITLEN_SYMBOLS];  // build_table's work: symbols in code order

// ---- Input ------------------------------------------------------------------

// Moves the unread input to the buffer's start and fills the rest from the
// source. When the source ends (or fails, which failure then says), the
// padding follows its last byte; asked again after that, it only notes that
// the decoder wants bits past the padding.
void top_up_input() {
    if (g_input_done) {
        g_input_overrun = true;
        return;
    }
    const uint16_t kept = static_cast<uint16_t>(g_input_length - g_input_pos);
    __builtin_memmove(g_input, g_input + g_input_pos, kept);
    g_input_pos = 0;
    g_input_length = kept;
    while (g_input_length < INPUT_SIZE) {
        const uint16_t room = static_cast<uint16_t>(INPUT_SIZE - g_input_length);
        const int32_t count = g_source.read(g_source.context, g_input + g_input_length, room);
        if (count <= 0) {
            if (count < 0) {
                g_failure = INFLATE_READ_FAILED;
            }
            g_input_done = true;
            g_input_end = g_input_length;
            __builtin_memset(g_input + g_input_length, 0, INPUT_PADDING);
            g_input_length = static_cast<uint16_t>(g_input_length + INPUT_PADDING);
            return;
        }
        g_input_length = static_cast<uint16_t>(g_input_length + (count > room ? room : count));
    }
}

// The next byte of input, a zero past the padding.
uint8_t next_input_byte() {
    if (g_input_pos == g_input_length) {
        top_up_input();
    }
    return g_input_pos < g_input_length ? g_input[g_input_pos++] : 0;
}

// Fills the bit buffer to at least 25 bits: on the 64-bit host with one
// word where the input has it (the code-length codes of every block are read
// here), else a byte at a time.
inline void refill_bits() {
    if (WIDE_BUFFER && g_bit_count <= 24 && g_input_length - g_input_pos >= int(WORD_BYTES)) {
        BitBuffer word;
        __builtin_memcpy(&word, g_input + g_input_pos, sizeof word);
        g_bit_buffer |= word << g_bit_count;
        g_input_pos = static_cast<uint16_t>(g_input_pos + ((BUFFER_BITS - 1 - g_bit_count) >> 3));
        g_bit_count |= BUFFER_BITS - 8;
        g_bit_buffer &= (static_cast<BitBuffer>(1) << g_bit_count) - 1;  // nothing above the count
    }
    while (g_bit_count <= 24) {
        g_bit_buffer |= static_cast<BitBuffer>(next_input_byte()) << g_bit_count;
        g_bit_count += 8;
    }
}

// The next count bits (at most 16), the first one lowest.
[[gnu::noinline]] uint16_t take_bits(unsigned count) {
    if (g_bit_count < count) {
        refill_bits();
    }
    uint16_t value = static_cast<uint16_t>(g_bit_buffer & ((1u << count) - 1));
    g_bit_buffer >>= count;
    g_bit_count -= count;
    return value;
}

inline void drop_bits(unsigned count) {
    g_bit_buffer >>= count;
    g_bit_count -= count;
}

// The status of the input so far: a read error, bits taken past the end of
// the source's bytes, or INFLATE_OK.
InflateStatus input_status() {
    if (g_failure == INFLATE_READ_FAILED) {
        return INFLATE_READ_FAILED;
    }
    if (g_input_done &&
        (g_input_overrun || uint32_t(g_input_pos) * 8 > uint32_t(g_input_end) * 8 + g_bit_count)) {
        return INFLATE_INPUT_ENDED;
    }
    return INFLATE_OK;
}

// ---- Output -----------------------------------------------------------------

// Hands the output not yet handed over to the sink, a window at a time,
// unless it was decoded from bits the input did not have.
bool flush_window() {
    const InflateStatus status = input_status();
    if (status != INFLATE_OK && g_window_pos != OUTPUT_START) {
        g_failure = status;
        return false;
    }
    for (unsigned start = OUTPUT_START; start < g_window_pos; start += WINDOW_SIZE) {
        const uint16_t piece = static_cast<uint16_t>(
            g_window_pos - start < WINDOW_SIZE ? g_window_pos - start : WINDOW_SIZE);
        if (piece > g_output_limit - g_flushed) {
            g_failure = INFLATE_OUTPUT_TOO_LARGE;
            return false;
        }
        if (!g_sink.write(g_sink.context, g_window + start, piece)) {
            g_failure = INFLATE_WRITE_FAILED;
            return false;
        }
        g_flushed += piece;
    }
    return true;
}

// Hands the full output over and moves the history kept and what the fast
// loop wrote into the slack to the front, where they belong.
bool wrap_window() {
    const unsigned end = g_window_pos;
    g_window_pos = OUTPUT_END;
    if (!flush_window()) {
        return false;
    }
    // The two stay apart: the slack is smaller than the output's room.
    __builtin_memcpy(g_window, g_window + (OUTPUT_END - OUTPUT_START),
                     end - (OUTPUT_END - OUTPUT_START));
    g_window_pos = end - (OUTPUT_END - OUTPUT_START);
    return true;
}

// ---- Codes ------------------------------------------------------------------

// Writes entry number index of a table of narrow or wide entries.
[[gnu::always_inline]] inline void put_entry(void* table, bool wide, unsigned index,
                                             uint32_t entry) {
    if (wide) {
        static_cast<uint32_t*>(table)[index] = entry;
    } else {
        static_cast<NarrowEntry*>(table)[index] = static_cast<uint16_t>(entry);
    }
}

// Doubles the filled part of a table's first level, filled bytes long,
// until it is target bytes long; gives the new length.
[[gnu::noinline]] unsigned double_entries(void* table, unsigned filled, unsigned target) {
    for (; filled < target; filled *= 2) {
        __builtin_memcpy(static_cast<uint8_t*>(table) + filled, table, filled);
    }
    return filled;
}

// Builds the table of a code (litlen_table, dist_table or codelen_table by
// its kind) from the lengths of its symbols (0: not in the code) and gives
// the entries it filled, first table and second-level ones: narrow entries,
// wide ones for the distance code. Refuses an over-subscribed set and an
// incomplete one with 0, except the two that deflate writers produce: an
// empty code, and a data code with a single 1-bit word.
uint16_t build_table(CodeKind kind, const uint8_t* lengths, uint16_t symbol_count) {
    void* const table = kind == CODE_OF_LITERALS_AND_LENGTHS ? static_cast<void*>(g_litlen_table)
                                                             : static_cast<void*>(g_dist_table);
    const unsigned root = kind == CODE_OF_LITERALS_AND_LENGTHS ? LITLEN_ROOT
                          : kind == CODE_OF_DISTANCES          ? DIST_ROOT
                                                               : CODELEN_ROOT;
    const uint16_t capacity = kind == CODE_OF_LITERALS_AND_LENGTHS ? LITLEN_TABLE_SIZE
                              : kind == CODE_OF_DISTANCES          ? DIST_TABLE_SIZE
                                                                   : CODELEN_TABLE_SIZE;
    const bool wide = kind == CODE_OF_DISTANCES;
    const unsigned entry_bytes = wide ? 4 : 2;
    uint16_t count[MAX_CODE_BITS + 1] = {};
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
        ++count[lengths[symbol]];  // lengths are at most 15 where they are read
    }
    count[0] = 0;
    const uint16_t root_size = static_cast<uint16_t>(1u << root);

    int32_t left = 1;  // code words not yet used at the current length
    unsigned max_length = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
        left = left * 2 - count[length];
        if (left < 0) {
            return 0;
        }
        if (count[length] != 0) {
            max_length = length;
        }
    }
    if (left > 0 && max_length != 0 && (kind == CODE_OF_CODE_LENGTHS || max_length != 1)) {
        return 0;
    }

    // The symbols in code order: by length, then by value.
    uint16_t offset[MAX_CODE_BITS + 1];
    offset[1] = 0;
    for (unsigned length = 1; length < MAX_CODE_BITS; ++length) {
        offset[length + 1] = static_cast<uint16_t>(offset[length] + count[length]);
    }
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] != 0) {
            g_sorted_symbols[offset[lengths[symbol]]++] = symbol;  // < symbol_count <= 288
        }
    }
    const uint16_t word_count = offset[MAX_CODE_BITS];

    // The first table is filled as the words get longer: its first 2^length
    // entries stand for every word up to length bits, and are doubled when
    // the words grow by a bit, since a word's entries repeat every 2^length.
    // Where no word begins, the entries stay invalid: only the empty code
    // and the single 1-bit word leave such bits.
    put_entry(table, wide, 0, wide ? DIST_INVALID : INVALID_ENTRY);
    unsigned filled = entry_bytes;  // in bytes
    // Lengths with extra bits that the first table resolves have an entry
    // for each value of them; they are written once it is whole.
    uint16_t resolved_words[LITLEN_IN_USE - END_OF_BLOCK - 1];
    unsigned resolved_count = 0;

    // Each word in turn, kept reversed (first bit lowest, as the input gives
    // it), counting up in the order of the code.
    uint16_t reversed = 0;
    uint16_t next_table = root_size;  // where the next second-level table goes
    uint16_t sub_start = 0;           // the second-level table being filled
    unsigned sub_bits = 0;
    uint16_t sub_prefix = root_size;  // the root bits it belongs to; none yet
    for (uint16_t i = 0; i < word_count; ++i) {
        const uint16_t symbol = g_sorted_symbols[i];
        const unsigned length = lengths[symbol];
        // The entry: a literal or code-length symbol as it is, a distance
        // symbol with its base and extra bits, other symbols of the
        // literal/length code by their meaning.
        uint32_t entry = uint32_t(symbol) << 8 | length;
        if (kind == CODE_OF_DISTANCES) {
            entry = symbol < DIST_IN_USE ? uint32_t(DIST_BASE[symbol]) << 16 | length << 8 |
                                               (length + DIST_EXTRA[symbol])
                                         : DIST_INVALID;
        } else if (kind == CODE_OF_LITERALS_AND_LENGTHS && symbol >= END_OF_BLOCK) {
            entry = INVALID_ENTRY;
            if (symbol == END_OF_BLOCK) {
                entry = (END_VALUE << 8) | ENTRY_OTHER | length;
            } else if (symbol < LITLEN_IN_USE) {
                const uint16_t index = static_cast<uint16_t>(symbol - (END_OF_BLOCK + 1));
                entry = ((FIRST_LENGTH_VALUE + index) << 8) | ENTRY_OTHER | length;
                if (length + LENGTH_EXTRA[index] <= root && index < LONGEST_RESOLVED) {
                    if (LENGTH_EXTRA[index] == 0) {
                        entry = (LENGTH_BASE[index] << 8) | ENTRY_LENGTH | length;
                    } else {
                        resolved_words[resolved_count++] = reversed;
                    }
                }
            }
        }
        if (length <= root) {
            filled = double_entries(table, filled, entry_bytes << length);
            put_entry(table, wide, reversed, entry);
        } else {
            filled = double_entries(table, filled, entry_bytes << root);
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
                    return 0;  // never for a valid code: capacity is the proven maximum
                }
                sub_start = next_table;
                next_table = static_cast<uint16_t>(next_table + (1u << sub_bits));
                sub_prefix = prefix;
                put_entry(table, wide, prefix,
                          wide ? uint32_t(sub_start - root_size) << 16 | DIST_LINK | sub_bits
                               : (((sub_start - root_size) / 2) << 8) | ENTRY_LINK | sub_bits);
            }
            const uint16_t sub_size = static_cast<uint16_t>(1u << sub_bits);
            for (uint16_t index = static_cast<uint16_t>(reversed >> root); index < sub_size;
                 index = static_cast<uint16_t>(index + (1u << (length - root)))) {
                put_entry(table, wide, sub_start + index, entry);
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
    double_entries(table, filled, entry_bytes << root);

    // The resolved lengths: one entry for each value of the extra bits,
    // which follow the word in the index.
    for (unsigned r = 0; r < resolved_count; ++r) {
        const uint16_t word = resolved_words[r];
        const uint16_t entry = static_cast<NarrowEntry*>(table)[word];
        const unsigned length = entry & ENTRY_BITS;
        const unsigned index = (entry >> 8) - FIRST_LENGTH_VALUE;
        const unsigned extra = LENGTH_EXTRA[index];
        const unsigned step = 1u << (length + extra);
        for (unsigned more = 0; more < (1u << extra); ++more) {
            const uint16_t resolved = static_cast<uint16_t>(((LENGTH_BASE[index] + more) << 8) |
                                                            ENTRY_LENGTH | (length + extra));
            for (unsigned at = word | (more << length); at < root_size; at += step) {
                static_cast<NarrowEntry*>(table)[at] = resolved;
            }
        }
    }
    return next_table;
}

// Masks of the low n bits, n from 0 to 28: the most a distance takes.
const uint32_t LOW_MASK[29] = {0x0000000, 0x0000001, 0x0000003, 0x0000007, 0x000000F, 0x000001F,
                               0x000003F, 0x000007F, 0x00000FF, 0x00001FF, 0x00003FF, 0x00007FF,
                               0x0000FFF, 0x0001FFF, 0x0003FFF, 0x0007FFF, 0x000FFFF, 0x001FFFF,
                               0x003FFFF, 0x007FFFF, 0x00FFFFF, 0x01FFFFF, 0x03FFFFF, 0x07FFFFF,
                               0x0FFFFFF, 0x1FFFFFF, 0x3FFFFFF, 0x7FFFFFF, 0xFFFFFFF};

// The next code-length symbol, with its bits taken; INVALID_ENTRY, with
// nothing taken, for bits that no word of the code begins with. The code's
// words fit the table's index, so it has no links.
uint16_t decode_code_length() {
    refill_bits();
    const uint16_t entry = codelen_table[g_bit_buffer & (CODELEN_TABLE_SIZE - 1)];
    if (entry == INVALID_ENTRY) {
        return entry;
    }
    drop_bits(entry & ENTRY_BITS);
    return entry;
}

// ---- The fast loop ----------------------------------------------------------
//
// Symbols are decoded with the bit buffer in local variables, whole words
// loaded from the input, and no check of the input's end or of the window's
// for each byte: the input is checked at each refill and each match, against
// a margin that covers the refills of one match, and ends in padding; the
// window is checked with the input, against a slack that covers one match
// and the literals between two checks.

// Words of unaligned bytes, copied so that no alignment is assumed.
using UnalignedWord [[gnu::may_alias, gnu::aligned(1)]] = BitBuffer;
[[gnu::always_inline]] inline BitBuffer load_word(const uint8_t* from) {
    return *reinterpret_cast<const UnalignedWord*>(from);
}

template <typename Piece>
[[gnu::always_inline]] inline void copy_piece(uint8_t* to, const uint8_t* from) {
    Piece piece;
    __builtin_memcpy(&piece, from, sizeof piece);
    __builtin_memcpy(to, &piece, sizeof piece);
}

// Tops the bit buffer up to at least BUFFER_BITS - 8 bits with one load,
// advancing over the whole bytes it took. The bits above the new count are
// the low bits of the next byte, which the next refill adds again in the same
// place, so they do no harm.
#define KIT_REFILL_FAST()                                                                          \
    do {                                                                                           \
        const unsigned held = count;                                                               \
        bits |= load_word(in) << held;                                                             \
        in += (held >> 3) ^ (WORD_BYTES - 1);                                                      \
        count = static_cast<uint8_t>(held | (BUFFER_BITS - 8));                                    \
    } while (false)

// The 64-bit buffer holds the bits of a whole turn of the loop after one
// refill: three literals, or up to two literals and a length; the loop
// refills and checks its margins at the start of every turn. The 32-bit one
// is refilled as it runs low, and checked at each refill and each match.
constexpr bool REFILL_EACH_TURN = WIDE_BUFFER;

// Takes the bits of a literal's entry and writes the literal.
#define KIT_LITERAL()                                                                              \
    do {                                                                                           \
        bits >>= entry & ENTRY_BITS;                                                               \
        count -= static_cast<uint8_t>(entry); /* the kind is 0 */                                  \
        *out++ = static_cast<uint8_t>(entry >> 8);                                                 \
    } while (false)

// Copies length (3 to 258) bytes from from to out a word at a time, where
// from lies at least a word before out or at least a word after it: every
// word is read before the bytes it covers are written over, or after they
// have been written, and none is written past the match's end, where the
// window still holds history.
[[gnu::always_inline]] inline void copy_words(uint8_t* out, const uint8_t* from, unsigned length) {
    if (length <= 2 * WORD_BYTES) {
        if (length >= WORD_BYTES) {
            copy_piece<BitBuffer>(out, from);
            copy_piece<BitBuffer>(out + length - WORD_BYTES, from + length - WORD_BYTES);
        } else if (WORD_BYTES > 4 && length >= 4) {
            copy_piece<uint32_t>(out, from);
            copy_piece<uint32_t>(out + length - 4, from + length - 4);
        } else {
            copy_piece<uint16_t>(out, from);  // the length is 3
            out[2] = from[2];
        }
        return;
    }
    uint8_t* const last = out + length - WORD_BYTES;
    const uint8_t* const from_last = from + length - WORD_BYTES;
    do {
        copy_piece<BitBuffer>(out, from);
        out += WORD_BYTES;
        from += WORD_BYTES;
    } while (out < last);
    copy_piece<BitBuffer>(last, from_last);
}

// Copies length (3 to 258) bytes from from, at least a word before out, a
// word at a time, writing COPY_WORDS words whatever the length, which only
// a straight window allows.
[[gnu::always_inline]] inline void copy_words_over(uint8_t* out, const uint8_t* from,
                                                   unsigned length) {
    uint8_t* const end = out + length;
    for (unsigned i = 0; i < COPY_WORDS; ++i) {
        copy_piece<BitBuffer>(out, from);
        out += WORD_BYTES;
        from += WORD_BYTES;
    }
    while (out < end) {
        copy_piece<BitBuffer>(out, from);
        out += WORD_BYTES;
        from += WORD_BYTES;
    }
}

// Copies length bytes from distance (1 to a word less one) back, a byte at a
// time, or as a run of one byte.
[[gnu::noinline]] void copy_near(uint8_t* out, unsigned distance, unsigned length) {
    const uint8_t* from = out - distance;
    if (distance == 1) {
        __builtin_memset(out, *from, length);
        return;
    }
    do {
        *out++ = *from++;
    } while (--length != 0);
}

// Copies length bytes a byte at a time from from, which lies at or after
// out in the older part of the window, going on at the window's start where
// from reaches its end: for the sources that cross the end, or that lie less
// than a word after out.
[[gnu::noinline]] void copy_across_end(uint8_t* out, const uint8_t* from, unsigned length) {
    do {
        *out++ = *from++;
        if (from == g_window + WINDOW_SIZE) {
            from = g_window;
        }
    } while (--length != 0);
}

enum FastExit : uint8_t { FAST_AT_EDGE, FAST_END_OF_BLOCK, FAST_FAILED };

// Decodes symbols of the block up to its end, the input's edge or the
// window's end (window_pos is then WINDOW_SIZE or more); status says why it
// failed.
FastExit decode_fast(InflateStatus& status) {
    if (g_input_length - g_input_pos < FAST_INPUT_MARGIN) {
        return FAST_AT_EDGE;
    }
    const uint8_t* in = g_input + g_input_pos;
    const uint8_t* const in_last = g_input + g_input_length - FAST_INPUT_MARGIN;
    uint8_t* out = g_window + g_window_pos;
    uint8_t* const out_last = g_window + OUTPUT_END - 1;  // where a symbol may begin
    BitBuffer bits = g_bit_buffer;
    uint8_t count = static_cast<uint8_t>(g_bit_count);
    FastExit exit = FAST_AT_EDGE;
    for (;;) {
        if (REFILL_EACH_TURN || count < MAX_CODE_BITS) {
            if (in > in_last || out > out_last) {
                break;
            }
            KIT_REFILL_FAST();
        }
        uint16_t entry = g_litlen_table[bits & ((1u << LITLEN_ROOT) - 1)];
        if ((entry & ENTRY_KIND) == ENTRY_SYMBOL) {
            KIT_LITERAL();
            if (!REFILL_EACH_TURN) {
                continue;
            }
            // Two literals more fit the bits of one refill, and leave
            // enough for a length with its extra bits.
            entry = g_litlen_table[bits & ((1u << LITLEN_ROOT) - 1)];
            if ((entry & ENTRY_KIND) == ENTRY_SYMBOL) {
                KIT_LITERAL();
                entry = g_litlen_table[bits & ((1u << LITLEN_ROOT) - 1)];
                if ((entry & ENTRY_KIND) == ENTRY_SYMBOL) {
                    KIT_LITERAL();
                    continue;
                }
            }
        } else if (!REFILL_EACH_TURN && (in > in_last || out > out_last)) {
            // Everything but a literal from the first table: a match needs
            // both margins, and leaves at once if they are gone, before any
            // of its bits are taken.
            break;
        }
        unsigned length;
        if ((entry & ENTRY_OTHER) == 0) {  // a resolved length
            bits >>= entry & ENTRY_BITS;
            count -= entry & ENTRY_BITS;
            length = entry >> 8;
        } else {
            if ((entry & ENTRY_LENGTH) != 0) {  // with ENTRY_OTHER: a link
                entry = g_litlen_table[(1u << LITLEN_ROOT) + 2 * (entry >> 8) +
                                       ((bits >> LITLEN_ROOT) & LOW_MASK[entry & ENTRY_BITS])];
                if ((entry & ENTRY_KIND) == ENTRY_SYMBOL) {
                    bits >>= entry & ENTRY_BITS;
                    count -= static_cast<uint8_t>(entry);
                    *out++ = static_cast<uint8_t>(entry >> 8);
                    continue;
                }
            }
            const unsigned value = entry >> 8;
            if (value == INVALID_VALUE) {
                status = INFLATE_BAD_SYMBOL;
                exit = FAST_FAILED;
                break;
            }
            bits >>= entry & ENTRY_BITS;
            count -= entry & ENTRY_BITS;
            if (value == END_VALUE) {
                exit = FAST_END_OF_BLOCK;
                break;
            }
            const unsigned index = value - FIRST_LENGTH_VALUE;
            const unsigned extra = LENGTH_EXTRA[index];
            if (count < extra) {
                KIT_REFILL_FAST();
            }
            length = LENGTH_BASE[index] + (bits & LOW_MASK[extra]);
            bits >>= extra;
            count -= extra;
        }

        // The longest first-level word with its extra bits.
        if (count < DIST_ROOT + 13) {
            KIT_REFILL_FAST();
        }
        uint32_t dist_entry = g_dist_table[bits & ((1u << DIST_ROOT) - 1)];
        if ((dist_entry & DIST_KIND) != 0) {
            if ((dist_entry & DIST_LINK) != 0) {
                dist_entry =
                    g_dist_table[(1u << DIST_ROOT) + (dist_entry >> 16) +
                                 ((bits >> DIST_ROOT) & LOW_MASK[dist_entry & ENTRY_BITS])];
            }
            if ((dist_entry & DIST_KIND) != 0) {
                status = INFLATE_BAD_SYMBOL;
                exit = FAST_FAILED;
                break;
            }
            // A word longer than the first table's index: it is taken first,
            // and its extra bits after a refill of their own, since with the
            // word they may pass what one refill of a 32-bit buffer gives.
            // What is left is the entry of a word of no bits.
            const unsigned word = (dist_entry >> 8) & ENTRY_BITS;
            bits >>= word;
            count -= word;
            dist_entry -= word << 8 | word;
            if (count < (dist_entry & ENTRY_BITS)) {
                KIT_REFILL_FAST();
            }
        }
        const unsigned total = dist_entry & ENTRY_BITS;
        const BitBuffer word_and_extra = bits & LOW_MASK[total];
        bits >>= total;
        count -= total;
        const unsigned distance =
            (dist_entry >> 16) + (word_and_extra >> ((dist_entry >> 8) & ENTRY_BITS));

        if (STRAIGHT_WINDOW) {
            if (distance > static_cast<unsigned>(out - (g_window + OUTPUT_START)) &&
                g_flushed == 0) {
                status = INFLATE_DISTANCE_TOO_FAR;
                exit = FAST_FAILED;
                break;
            }
            if (distance < WORD_BYTES) {
                copy_near(out, distance, length);
            } else {
                copy_words_over(out, out - distance, length);
            }
            out += length;
            continue;
        }
        const uint8_t* from;
        if (distance > static_cast<unsigned>(out - g_window)) {
            if (g_flushed == 0) {
                status = INFLATE_DISTANCE_TOO_FAR;
                exit = FAST_FAILED;
                break;
            }
            // The source begins in the older part of the ring, before its
            // end, and lies after out.
            from = out + (WINDOW_SIZE - distance);
            if (from + length > g_window + WINDOW_SIZE || distance > WINDOW_SIZE - WORD_BYTES) {
                copy_across_end(out, from, length);
                out += length;
                continue;
            }
        } else {
            from = out - distance;
            if (distance < WORD_BYTES) {
                copy_near(out, distance, length);
                out += length;
                continue;
            }
        }
        copy_words(out, from, length);
        out += length;
    }
    g_input_pos = static_cast<uint16_t>(in - g_input);
    g_window_pos = static_cast<unsigned>(out - g_window);
    g_bit_buffer = bits & ((static_cast<BitBuffer>(1) << count) - 1);
    g_bit_count = count;
    return exit;
}

#undef KIT_REFILL_FAST
#undef KIT_LITERAL

// ---- Blocks -----------------------------------------------------------------

// Copies a stored block a byte at a time through the bit buffer: the
// packers mkdisk uses store blocks only where nothing else is smaller, and
// the careful way is the small one.
InflateStatus stored_block() {
    drop_bits(g_bit_count & 7);
    uint16_t length = take_bits(16);
    const uint16_t complement = take_bits(16);
    const InflateStatus status = input_status();
    if (status != INFLATE_OK) {
        return status;
    }
    if (length != static_cast<uint16_t>(~complement)) {
        return INFLATE_BAD_STORED_LENGTH;
    }
    for (; length > 0; --length) {
        if (g_window_pos == OUTPUT_END && !wrap_window()) {
            return g_failure;
        }
        g_window[g_window_pos++] = static_cast<uint8_t>(take_bits(8));
    }
    return input_status();
}

// Decodes symbols with litlen_table and dist_table up to the end of the
// block, topping the input up and handing the window over as the fast loop
// reaches their edges.
InflateStatus coded_block() {
    for (;;) {
        InflateStatus fast_status = INFLATE_OK;
        const FastExit exit = decode_fast(fast_status);
        if (exit == FAST_FAILED) {
            // Damage read from the padding is the end of the input.
            const InflateStatus status = input_status();
            return status != INFLATE_OK ? status : fast_status;
        }
        if (g_window_pos >= OUTPUT_END) {
            if (!wrap_window()) {
                return g_failure;
            }
        } else if (exit == FAST_AT_EDGE) {
            // At the input's edge: past the padding, the input has ended.
            if (g_input_done) {
                const InflateStatus status = input_status();
                return status != INFLATE_OK ? status : INFLATE_INPUT_ENDED;
            }
            top_up_input();
        }
        if (exit == FAST_END_OF_BLOCK) {
            return input_status();
        }
    }
}

// Builds the literal/length table from the first litlen_count of
// code_lengths and the distance table from the dist_count after them; false
// for a refused code.
bool build_block_tables(uint16_t litlen_count, uint16_t dist_count) {
    return build_table(CODE_OF_LITERALS_AND_LENGTHS, g_code_lengths, litlen_count) != 0 &&
           build_table(CODE_OF_DISTANCES, g_code_lengths + litlen_count, dist_count) != 0;
}

// The fixed code's lengths as runs: 144 literals of 8 bits, 112 of 9, 24
// lengths of 7, 8 of 8, then 32 distances of 5.
const uint8_t FIXED_RUNS[][2] = {{144, 8}, {112, 9}, {24, 7}, {8, 8}, {32, 5}};

void build_fixed_codes() {
    uint8_t* lengths = g_code_lengths;
    for (const auto& run : FIXED_RUNS) {
        __builtin_memset(lengths, run[1], run[0]);
        lengths += run[0];
    }
    build_block_tables(MAX_LITLEN_SYMBOLS, MAX_DIST_SYMBOLS);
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
    if (!build_table(CODE_OF_CODE_LENGTHS, codelen_lengths, CODELEN_SYMBOLS)) {
        return INFLATE_BAD_CODE_LENGTHS;
    }

    uint16_t total = static_cast<uint16_t>(litlen_count + dist_count);  // <= sizeof code_lengths
    uint16_t index = 0;
    while (index < total) {
        const uint16_t entry = decode_code_length();
        if ((entry & ENTRY_KIND) != ENTRY_SYMBOL) {
            status = input_status();
            return status != INFLATE_OK ? status : INFLATE_BAD_CODE_LENGTHS;
        }
        const uint16_t symbol = entry >> 8;
        if (symbol < 16) {
            g_code_lengths[index++] = static_cast<uint8_t>(symbol);
            continue;
        }
        // 16 repeats the last length 3 to 6 times, 17 and 18 a zero 3 to 10
        // and 11 to 138 times.
        uint8_t value = 0;
        if (symbol == 16) {
            if (index == 0) {
                return INFLATE_BAD_CODE_LENGTHS;
            }
            value = g_code_lengths[index - 1];
        }
        uint16_t repeat =
            static_cast<uint16_t>(REPEAT_LEAST[symbol - 16] + take_bits(REPEAT_EXTRA[symbol - 16]));
        if (repeat > total - index) {
            return INFLATE_BAD_CODE_LENGTHS;
        }
        while (repeat-- > 0) {
            g_code_lengths[index++] = value;
        }
    }
    status = input_status();
    if (status != INFLATE_OK) {
        return status;
    }
    if (g_code_lengths[END_OF_BLOCK] == 0) {
        return INFLATE_BAD_CODE_LENGTHS;  // a block must be able to end
    }
    if (!build_block_tables(litlen_count, dist_count)) {
        return INFLATE_BAD_CODE_LENGTHS;
    }
    return INFLATE_OK;
}

void start_stream(InflateSource from, InflateSink to, uint32_t limit) {
    g_source = from;
    g_sink = to;
    g_output_limit = limit;
    g_failure = INFLATE_OK;
    g_input_pos = 0;
    g_input_length = 0;
    g_input_done = false;
    g_input_overrun = false;
    g_bit_buffer = 0;
    g_bit_count = 0;
    g_window_pos = OUTPUT_START;
    g_flushed = 0;
}

InflateOutcome finish_stream(InflateStatus status) {
    if (status == INFLATE_OK && !flush_window()) {
        status = g_failure;
    }
    return InflateOutcome{status, g_flushed};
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
        int32_t count = g_source.read(g_source.context, g_window + OUTPUT_START, WINDOW_SIZE);
        if (count < 0) {
            return InflateOutcome{INFLATE_READ_FAILED, g_flushed};
        }
        if (count == 0) {
            return InflateOutcome{INFLATE_OK, g_flushed};
        }
        g_window_pos =
            OUTPUT_START + (count > WINDOW_SIZE ? WINDOW_SIZE : static_cast<unsigned>(count));
        if (!flush_window()) {
            return InflateOutcome{g_failure, g_flushed};
        }
        g_window_pos = OUTPUT_START;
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

}  // namespace unpacker
