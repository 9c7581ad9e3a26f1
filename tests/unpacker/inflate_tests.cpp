// The deflate decoder against zlib on the same data, and on damaged streams.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include <cstdlib>

#include "tests/unpacker/unpacker_test_support.h"
#include "unpacker/crc32.h"

using namespace unpacker_test;
using unpacker::InflateStatus;

namespace {

constexpr uint32_t NO_LIMIT = 64u << 20;

// Deflate streams written bit by bit, for the cases zlib never writes.
struct BitWriter {
    Bytes out;
    int used = 8;
    void bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            out.back() |= static_cast<uint8_t>(((value >> i) & 1) << used);
            ++used;
        }
    }
    // A Huffman code word, sent first bit highest.
    void code(uint32_t word, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits((word >> i) & 1, 1);
        }
    }
    // Symbols of the fixed literal/length code.
    void fixed_literal(int symbol) {
        if (symbol < 144) {
            code(0x30 + symbol, 8);
        } else if (symbol < 256) {
            code(0x190 + symbol - 144, 9);
        } else if (symbol < 280) {
            code(symbol - 256, 7);
        } else {
            code(0xC0 + symbol - 280, 8);
        }
    }
};

// A match in the fixed code: its length symbol and extra bits, then its
// distance symbol and extra bits.
void fixed_match(BitWriter& w, int length, int distance) {
    static const int length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int dist_base[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    int l = 28;
    while (length_base[l] > length) {
        --l;
    }
    w.fixed_literal(257 + l);
    w.bits(length - length_base[l], length_extra[l]);
    int d = 29;
    while (dist_base[d] > distance) {
        --d;
    }
    w.code(d, 5);
    w.bits(distance - dist_base[d], dist_extra[d]);
}

// A final fixed block of the given literals, then matches of (length,
// distance), then 100 literals more, so that the decoder is not yet near the
// end of its input when it meets the matches, then the end of the block.
Bytes fixed_stream(const Bytes& literals, const std::vector<std::pair<int, int>>& matches) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (uint8_t byte : literals) {
        w.fixed_literal(byte);
    }
    for (const auto& [length, distance] : matches) {
        fixed_match(w, length, distance);
    }
    for (uint8_t byte : random_bytes(100, 77)) {
        w.fixed_literal(byte);
    }
    w.fixed_literal(256);
    return w.out;
}

struct DataCase {
    const char* name;
    Bytes data;
};

std::vector<DataCase> data_cases() {
    return {
        {"empty", {}},
        {"one_byte", {0x41}},
        {"random_100k", random_bytes(100000, 7)},
        {"text_300k", text_bytes(300000, 11)},
        {"zeros_200k", Bytes(200000, 0)},
        {"runs_150k", runs_bytes(150000, 3)},
        {"mixed_400k", mixed_bytes(400000, 5)},
    };
}

TEST(Inflate, MatchesZlibAtEveryLevelAndStrategy) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const DataCase& data : data_cases()) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                SCOPED_TRACE(std::string(data.name) + " level " + std::to_string(level) +
                             " strategy " + std::to_string(strategy));
                Bytes packed = zlib_deflate(data.data, level, strategy);
                Decoded decoded = our_inflate(packed, static_cast<uint32_t>(data.data.size()));
                ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
                ASSERT_EQ(decoded.reported, data.data.size());
                ASSERT_TRUE(decoded.out == data.data);
                ASSERT_FALSE(decoded.sink_overrun);
            }
        }
    }
}

// mkdisk keeps the smaller of zopfli's and libdeflate's streams: the decoder
// reads both, whatever blocks and codes they choose.
TEST(Inflate, ReadsTheStreamsOfMkdisksPackers) {
    for (const DataCase& whole : data_cases()) {
        SCOPED_TRACE(whole.name);
        // 64 KiB at most of each: zopfli takes a second for 300 KiB.
        const DataCase data{
            whole.name,
            Bytes(whole.data.begin(), whole.data.begin() + static_cast<ptrdiff_t>(std::min<size_t>(
                                                               whole.data.size(), 65536)))};
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        unsigned char* zopfli = nullptr;
        size_t zopfli_size = 0;
        ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data.data(), data.data.size(), &zopfli,
                       &zopfli_size);
        const Bytes zopfli_stream(zopfli, zopfli + zopfli_size);
        std::free(zopfli);
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
        Bytes libdeflate_stream(libdeflate_deflate_compress_bound(compressor, data.data.size()));
        libdeflate_stream.resize(
            libdeflate_deflate_compress(compressor, data.data.data(), data.data.size(),
                                        libdeflate_stream.data(), libdeflate_stream.size()));
        libdeflate_free_compressor(compressor);
        for (const Bytes* stream : std::vector<const Bytes*>{&zopfli_stream, &libdeflate_stream}) {
            ASSERT_FALSE(stream->empty());
            Decoded decoded = our_inflate(*stream, static_cast<uint32_t>(data.data.size()));
            ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
            ASSERT_TRUE(decoded.out == data.data);
        }
    }
}

TEST(Inflate, ReadsInputInAnyPieceSize) {
    Bytes data = mixed_bytes(120000, 9);
    Bytes packed = zlib_deflate(data, 6);
    for (uint16_t chunk : {1, 2, 3, 7, 100, 4095, 4096}) {
        SCOPED_TRACE(chunk);
        Decoded decoded = our_inflate(packed, NO_LIMIT, chunk);
        ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
        ASSERT_TRUE(decoded.out == data);
    }
}

// One stream whose blocks change type: zlib switched between stored, fixed
// and dynamic blocks, with flushes that add empty stored blocks.
TEST(Inflate, DecodesStreamsThatMixBlockTypes) {
    Bytes data = mixed_bytes(300000, 21);
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes packed(deflateBound(&stream, data.size()) + 4096);
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    const int levels[] = {0, 9, 1, 0, 6, 9};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED,        Z_DEFAULT_STRATEGY,
                              Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_RLE};
    const int flushes[] = {Z_SYNC_FLUSH,    Z_FULL_FLUSH, Z_BLOCK,
                           Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FINISH};
    size_t piece = data.size() / 6;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(deflateParams(&stream, levels[i], strategies[i]), Z_OK);
        stream.next_in = data.data() + i * piece;
        stream.avail_in = static_cast<uInt>(i == 5 ? data.size() - 5 * piece : piece);
        int status = deflate(&stream, flushes[i]);
        ASSERT_TRUE(status == Z_OK || status == Z_STREAM_END);
    }
    packed.resize(stream.total_out);
    deflateEnd(&stream);

    Decoded decoded = our_inflate(packed, NO_LIMIT, 777);
    ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
    ASSERT_TRUE(decoded.out == data);
}

TEST(Inflate, MatchesAcrossTheWindowEdge) {
    // A pattern repeated at nearly the window's size: the matches reach back
    // almost 32 KiB, and their sources wrap around the window's end.
    Bytes unit = random_bytes(32000, 99);
    Bytes data;
    for (int i = 0; i < 6; ++i) {
        data.insert(data.end(), unit.begin(), unit.end());
    }
    Bytes packed = zlib_deflate(data, 9);
    ASSERT_LT(packed.size(), data.size() / 2);  // the matches were found
    Decoded decoded = our_inflate(packed, NO_LIMIT);
    ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
    ASSERT_TRUE(decoded.out == data);
}

// Every way a match is copied: a repeated byte, short distances that
// overlap the match itself, distances of a word and more, lengths of three
// to eight bytes (two word copies) and longer ones (a loop of words).
TEST(Inflate, CopiesMatchesOfEveryDistanceAndLength) {
    const Bytes history = random_bytes(1000, 31);
    for (int distance : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1000}) {
        for (int length : {3, 4, 5, 7, 8, 9, 15, 16, 17, 100, 257, 258}) {
            SCOPED_TRACE("distance " + std::to_string(distance) + " length " +
                         std::to_string(length));
            Bytes packed = fixed_stream(history, {{length, distance}, {length, distance}});
            Bytes reference;
            ASSERT_TRUE(zlib_inflate(packed, 1 << 16, reference));
            Decoded decoded = our_inflate(packed, NO_LIMIT);
            ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
            ASSERT_TRUE(decoded.out == reference);
        }
    }
}

// Matches whose source begins before the window's end and goes on at its
// start, right after the window was handed over and wrapped: some overlap
// the bytes they write, one reaches back the whole 32 KiB.
TEST(Inflate, MatchThatCrossesTheWindowWrap) {
    for (size_t after_wrap : {0, 1, 2, 5, 9, 40, 300}) {
        const Bytes literals = random_bytes(32768 + after_wrap, 41 + after_wrap);
        const std::vector<std::pair<int, int>> matches = {
            {20, static_cast<int>(after_wrap) + 10},  // crosses, then repeats its own bytes
            {258, static_cast<int>(after_wrap) + 20 + 3},
            {258, 32768},
            {3, 32767},
        };
        SCOPED_TRACE(after_wrap);
        Bytes packed = fixed_stream(literals, matches);
        Bytes reference;
        ASSERT_TRUE(zlib_inflate(packed, 1 << 17, reference));
        for (uint16_t chunk : {7, 4096}) {
            Decoded decoded = our_inflate(packed, NO_LIMIT, chunk);
            ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
            ASSERT_TRUE(decoded.out == reference);
        }
    }
}

// Input pieces around the fast loop's margin: the last symbols of each piece
// are table hits near its end, which the careful path decodes.
TEST(Inflate, TableHitsAtTheEndOfTheInput) {
    Bytes data = mixed_bytes(60000, 13);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        Bytes packed = zlib_deflate(data, 9, strategy);
        for (uint16_t chunk : {15, 16, 17, 31, 32, 33, 63, 64, 65}) {
            SCOPED_TRACE(std::to_string(strategy) + " chunk " + std::to_string(chunk));
            Decoded decoded = our_inflate(packed, NO_LIMIT, chunk);
            ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
            ASSERT_TRUE(decoded.out == data);
        }
        // Cut in the last bytes: the final symbols are hits that need bits
        // past the end.
        for (size_t cut = 1; cut <= 8; ++cut) {
            Bytes truncated(packed.begin(), packed.end() - static_cast<ptrdiff_t>(cut));
            EXPECT_EQ(our_inflate(truncated, NO_LIMIT).status, unpacker::INFLATE_INPUT_ENDED);
        }
    }
}

// A dynamic block whose code words run from 1 to 15 bits: the long ones go
// through second-level tables, among them a length symbol with extra bits
// and a distance with 13 extra bits.
TEST(Inflate, LongCodeWordsGoThroughSecondLevelTables) {
    // Literal/length lengths: 'a'..'k' 1 to 11 bits, the end of block 12,
    // length symbols 265 and 284 13 and 14, 'o' and 'p' 15: 1 - 1/2^11 +
    // 1/2^12 + 1/2^13 + 1/2^14 + 2/2^15 = 1, a complete code.
    std::vector<int> litlen(286, 0);
    for (int i = 0; i < 11; ++i) {
        litlen['a' + i] = i + 1;
    }
    litlen[256] = 12;
    litlen[265] = 13;
    litlen[284] = 14;
    litlen['o'] = 15;
    litlen['p'] = 15;
    // Distance lengths: symbol 0 one bit, then 2..14 bits for 1..13, 15
    // bits for 14 and 29: complete as well.
    std::vector<int> dist(30, 0);
    for (int i = 0; i < 14; ++i) {
        dist[i] = i + 1;
    }
    dist[14] = 15;
    dist[29] = 15;
    auto canonical = [](const std::vector<int>& lengths) {
        std::vector<uint32_t> codes(lengths.size());
        uint32_t code = 0;
        for (int bits = 1; bits <= 15; ++bits) {
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == bits) {
                    codes[s] = code++;
                }
            }
            code <<= 1;
        }
        return codes;
    };
    const std::vector<uint32_t> litlen_codes = canonical(litlen);
    const std::vector<uint32_t> dist_codes = canonical(dist);

    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(286 - 257, 5);
    w.bits(30 - 1, 5);
    w.bits(19 - 4, 4);
    // The code-length code: 4 bits for each of the lengths 0..15 and none
    // for the repeat symbols 16..18, a complete code of 16 words.
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : order) {
        w.bits(symbol < 16 ? 4 : 0, 3);
    }
    for (int length : litlen) {
        w.code(static_cast<uint32_t>(length), 4);
    }
    for (int length : dist) {
        w.code(static_cast<uint32_t>(length), 4);
    }
    Bytes expected;
    const std::string letters = "abcdefghijkop";
    for (int round = 0; round < 3; ++round) {
        for (char c : letters) {
            w.code(litlen_codes[uint8_t(c)], litlen[uint8_t(c)]);
            expected.push_back(static_cast<uint8_t>(c));
        }
    }
    // Length 12 (symbol 265 and its extra bit 1), distance 2 (symbol 1).
    w.code(litlen_codes[265], litlen[265]);
    w.bits(1, 1);
    w.code(dist_codes[1], dist[1]);
    for (int i = 0; i < 12; ++i) {
        expected.push_back(expected[expected.size() - 2]);
    }
    // Length 227 + 30 (symbol 284, 5 extra bits), distance 1 (symbol 0).
    w.code(litlen_codes[284], litlen[284]);
    w.bits(30, 5);
    w.code(dist_codes[0], dist[0]);
    for (int i = 0; i < 257; ++i) {
        expected.push_back(expected.back());
    }
    // Length 258, distance 129 + 5 through symbol 14's 15-bit word and 6
    // extra bits.
    w.code(litlen_codes[284], litlen[284]);
    w.bits(31, 5);
    w.code(dist_codes[14], dist[14]);
    w.bits(5, 6);
    for (int i = 0; i < 258; ++i) {
        expected.push_back(expected[expected.size() - 134]);
    }
    w.code(litlen_codes[256], litlen[256]);

    Bytes reference;
    ASSERT_TRUE(zlib_inflate(w.out, 1 << 16, reference));
    ASSERT_TRUE(reference == expected);
    for (uint16_t chunk : {1, 5, 4096}) {
        SCOPED_TRACE(chunk);
        Decoded decoded = our_inflate(w.out, NO_LIMIT, chunk);
        ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
        ASSERT_TRUE(decoded.out == expected);
    }
}

// A final dynamic block in codes of the given lengths (286 literal/length,
// 30 distance), its header sent with a code-length code of 4 bits for each
// of the lengths 0 to 15; the bytes it stands for are kept as it is written.
class DynamicBlock {
  public:
    DynamicBlock(const std::vector<int>& litlen, const std::vector<int>& dist)
        : litlen_(litlen), dist_(dist), litlen_codes_(canonical(litlen)),
          dist_codes_(canonical(dist)) {
        w_.bits(1, 1);
        w_.bits(2, 2);
        w_.bits(286 - 257, 5);
        w_.bits(30 - 1, 5);
        w_.bits(19 - 4, 4);
        const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (int symbol : order) {
            w_.bits(symbol < 16 ? 4 : 0, 3);
        }
        for (int length : litlen) {
            w_.code(static_cast<uint32_t>(length), 4);
        }
        for (int length : dist) {
            w_.code(static_cast<uint32_t>(length), 4);
        }
    }
    void literal(uint8_t byte) {
        send(byte);
        bytes_.push_back(byte);
    }
    void match(int length, int distance) {
        static const int length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                            15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                            67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int dist_base[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int l = 28;
        while (length_base[l] > length) {
            --l;
        }
        send(257 + l);
        w_.bits(static_cast<uint32_t>(length - length_base[l]), l < 8 || l == 28 ? 0 : l / 4 - 1);
        int d = 29;
        while (dist_base[d] > distance) {
            --d;
        }
        w_.code(dist_codes_[d], dist_[d]);
        w_.bits(static_cast<uint32_t>(distance - dist_base[d]), d < 4 ? 0 : d / 2 - 1);
        for (int i = 0; i < length; ++i) {
            bytes_.push_back(bytes_[bytes_.size() - distance]);
        }
    }
    Bytes finish() {
        send(256);
        return w_.out;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    void send(int symbol) { w_.code(litlen_codes_[symbol], litlen_[symbol]); }
    static std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
        std::vector<uint32_t> codes(lengths.size());
        uint32_t code = 0;
        for (int bits = 1; bits <= 15; ++bits) {
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == bits) {
                    codes[s] = code++;
                }
            }
            code <<= 1;
        }
        return codes;
    }

    BitWriter w_;
    std::vector<int> litlen_, dist_;
    std::vector<uint32_t> litlen_codes_, dist_codes_;
    Bytes bytes_;
};

// Literal/length lengths with 'a'..'k' at 1 to 11 bits, the end of block at
// 12, the two lengths without extra bits (3, symbol 257, and 258, symbol
// 285) at 13 and 14, 'o' and 'p' at 15: a complete code whose length words
// lie in second-level tables. Distance lengths: symbol 0 one bit, 1..13 two
// to 14 bits, 14 and 29 (the farthest, 13 extra bits) 15 bits; no others,
// so that only distances up to 192 and from 24577 can be sent.
std::vector<int> long_litlen_lengths() {
    std::vector<int> litlen(286, 0);
    for (int i = 0; i < 11; ++i) {
        litlen['a' + i] = i + 1;
    }
    litlen[256] = 12;
    litlen[257] = 13;
    litlen[285] = 14;
    litlen['o'] = 15;
    litlen['p'] = 15;
    return litlen;
}
std::vector<int> long_dist_lengths() {
    std::vector<int> dist(30, 0);
    for (int i = 0; i < 14; ++i) {
        dist[i] = i + 1;
    }
    dist[14] = 15;
    dist[29] = 15;
    return dist;
}

void expect_decodes(const Bytes& stream, const Bytes& expected) {
    Bytes reference;
    ASSERT_TRUE(zlib_inflate(stream, expected.size() + 1, reference));
    ASSERT_TRUE(reference == expected);
    for (uint16_t chunk : {1, 5, 4096}) {
        SCOPED_TRACE(chunk);
        Decoded decoded = our_inflate(stream, NO_LIMIT, chunk);
        ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
        ASSERT_TRUE(decoded.out == expected);
    }
}

// Length symbols without extra bits whose words are longer than the first
// table's index: their second-level entries name the symbol, which the
// decoder turns into the length.
TEST(Inflate, LengthsWithoutExtraBitsThroughSecondLevelTables) {
    DynamicBlock block(long_litlen_lengths(), long_dist_lengths());
    for (char c : std::string("abcdefghijkopabcdefghijkop")) {
        block.literal(static_cast<uint8_t>(c));
    }
    block.match(3, 2);
    block.match(258, 1);
    block.literal('k');
    block.match(3, 13);
    block.match(258, 150);
    block.literal('p');
    expect_decodes(block.finish(), block.bytes());
}

// Distances through 15-bit words with 13 extra bits, 28 bits in all, after
// literals of varying lengths, so that the bit buffer holds every count of
// bits when they come: more than one refill of a 32-bit buffer gives.
TEST(Inflate, FarDistancesThroughLongWords) {
    DynamicBlock block(long_litlen_lengths(), long_dist_lengths());
    const std::string letters = "abcdefghijkop";
    uint32_t state = 12345;
    auto random_letter = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<uint8_t>(letters[(state >> 16) % letters.size()]);
    };
    for (int i = 0; i < 25000; ++i) {
        block.literal(random_letter());
    }
    for (int k = 0; k < 64; ++k) {
        for (int i = 0; i < k % 9; ++i) {
            block.literal(random_letter());
        }
        block.match(k % 2 ? 258 : 3, 24577 + 97 * k);
    }
    expect_decodes(block.finish(), block.bytes());
}

// Matches that begin and end around the places where the output is handed
// over (each 32 KiB on DOS, each 64 KiB on the host), at distances that
// decide how they are copied: byte runs, overlapping words, whole words,
// the farthest back.
TEST(Inflate, MatchesAroundTheHandOver) {
    for (size_t edge : {size_t(32768), size_t(65536)}) {
        for (size_t before = 0; before <= 20; before += 4) {
            const Bytes literals =
                random_bytes(edge - before, static_cast<uint32_t>(edge + before));
            const std::vector<std::pair<int, int>> matches = {
                {3, 1},   {5, 4},    {8, 8},      {9, 7},       {17, 9}, {40, 40},
                {258, 9}, {258, 32}, {10, 32768}, {258, 32768}, {3, 100}};
            SCOPED_TRACE(std::to_string(edge) + " less " + std::to_string(before));
            Bytes packed = fixed_stream(literals, matches);
            Bytes reference;
            ASSERT_TRUE(zlib_inflate(packed, 1 << 18, reference));
            Decoded decoded = our_inflate(packed, NO_LIMIT);
            ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
            ASSERT_TRUE(decoded.out == reference);
        }
    }
    // 32 KiB of literals, then matches from the farthest back only, across
    // several hand-overs: every byte of history is read once after each.
    const std::vector<std::pair<int, int>> farthest(600, {258, 32768});
    Bytes packed = fixed_stream(random_bytes(32768, 5), farthest);
    Bytes reference;
    ASSERT_TRUE(zlib_inflate(packed, 1 << 18, reference));
    Decoded decoded = our_inflate(packed, NO_LIMIT);
    ASSERT_EQ(decoded.status, unpacker::INFLATE_OK);
    ASSERT_TRUE(decoded.out == reference);
}

struct DamagedCase {
    const char* name;
    Bytes stream;
    InflateStatus expected;
};

std::vector<DamagedCase> damaged_cases() {
    std::vector<DamagedCase> cases;
    {
        BitWriter w;  // final block of type 3
        w.bits(1, 1);
        w.bits(3, 2);
        cases.push_back({"block_type_3", w.out, unpacker::INFLATE_BAD_BLOCK_TYPE});
    }
    {
        BitWriter w;  // stored block whose complement is wrong
        w.bits(1, 1);
        w.bits(0, 2);
        w.bits(0, 5);
        w.bits(5, 16);
        w.bits(0x1234, 16);
        cases.push_back({"stored_length", w.out, unpacker::INFLATE_BAD_STORED_LENGTH});
    }
    {
        BitWriter w;  // a match as the first symbol: nothing to copy from
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literal(257);  // length 3
        w.code(0, 5);          // distance 1
        w.fixed_literal(256);
        cases.push_back({"distance_before_start", w.out, unpacker::INFLATE_DISTANCE_TOO_FAR});
    }
    {
        BitWriter w;  // two literals, then a match 3 back
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literal('a');
        w.fixed_literal('b');
        w.fixed_literal(257);
        w.code(2, 5);  // distance 3
        w.fixed_literal(256);
        cases.push_back({"distance_one_too_far", w.out, unpacker::INFLATE_DISTANCE_TOO_FAR});
    }
    {
        BitWriter w;  // fixed code's distance symbol 30, which means nothing
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literal('a');
        w.fixed_literal(257);
        w.code(30, 5);
        cases.push_back({"distance_symbol_30", w.out, unpacker::INFLATE_BAD_SYMBOL});
    }
    {
        BitWriter w;  // fixed code's length symbol 286
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literal(286);
        cases.push_back({"length_symbol_286", w.out, unpacker::INFLATE_BAD_SYMBOL});
    }
    {
        BitWriter w;  // dynamic: 287 literal/length codes
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(30, 5);
        w.bits(0, 5);
        w.bits(0, 4);
        cases.push_back({"too_many_lengths", w.out, unpacker::INFLATE_BAD_CODE_LENGTHS});
    }
    {
        BitWriter w;  // dynamic: code-length code with every length 1 (over-subscribed)
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(15, 4);
        for (int i = 0; i < 19; ++i) {
            w.bits(1, 3);
        }
        cases.push_back({"oversubscribed", w.out, unpacker::INFLATE_BAD_CODE_LENGTHS});
    }
    {
        BitWriter w;  // dynamic: a repeat of the previous length with none before it
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4);  // four code-length lengths: 16, 17, 18, 0
        w.bits(1, 3);  // 16: 1 bit
        w.bits(0, 3);  // 17: none
        w.bits(0, 3);  // 18: none
        w.bits(1, 3);  // 0: 1 bit
        w.code(1, 1);  // symbol 16 (codes: 0 -> symbol 0, 1 -> symbol 16)
        w.bits(0, 2);
        cases.push_back({"repeat_without_previous", w.out, unpacker::INFLATE_BAD_CODE_LENGTHS});
    }
    {
        BitWriter w;  // dynamic: every length 0, so no end-of-block code
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4);
        w.bits(0, 3);  // 16
        w.bits(0, 3);  // 17
        w.bits(1, 3);  // 18: 1 bit
        w.bits(1, 3);  // 0: 1 bit
        w.code(1, 1);  // 18: 11 + 127 zeros
        w.bits(127, 7);
        w.code(1, 1);  // 18: 11 + 108 zeros: 258 in all
        w.bits(108, 7);
        cases.push_back({"no_end_of_block", w.out, unpacker::INFLATE_BAD_CODE_LENGTHS});
    }
    cases.push_back({"empty_input", {}, unpacker::INFLATE_INPUT_ENDED});
    return cases;
}

TEST(Inflate, DamagedStreamsGiveTheirStatus) {
    for (const DamagedCase& damaged : damaged_cases()) {
        SCOPED_TRACE(damaged.name);
        Decoded decoded = our_inflate(damaged.stream, NO_LIMIT);
        EXPECT_EQ(decoded.status, damaged.expected)
            << unpacker::inflate_status_text(decoded.status);
        Bytes reference;
        EXPECT_FALSE(zlib_inflate(damaged.stream, 1 << 20, reference));
    }
}

TEST(Inflate, EveryTruncationIsReported) {
    const Bytes sources[] = {text_bytes(5000, 1), random_bytes(3000, 2), runs_bytes(70000, 3)};
    for (const Bytes& data : sources) {
        for (int level : {0, 1, 9}) {
            Bytes packed = zlib_deflate(data, level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
            // Every cut near the ends of the stream, one in seven between.
            for (size_t cut = 0; cut < packed.size();
                 cut += (cut > 600 && cut + 600 < packed.size()) ? 7 : 1) {
                Bytes truncated(packed.begin(), packed.begin() + cut);
                Decoded decoded = our_inflate(truncated, NO_LIMIT, 64);
                ASSERT_EQ(decoded.status, unpacker::INFLATE_INPUT_ENDED)
                    << "level " << level << " cut at " << cut << " of " << packed.size();
                ASSERT_LE(decoded.out.size(), data.size());
            }
        }
    }
}

// Every single-bit change of a few streams: we accept exactly what zlib
// accepts, with the same output, and stay within the limit otherwise.
TEST(Inflate, BitFlipsAgreeWithZlib) {
    const Bytes sources[] = {text_bytes(3000, 4), mixed_bytes(2500, 8)};
    int accepted = 0;
    for (const Bytes& data : sources) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            Bytes packed = zlib_deflate(data, 9, strategy);
            uint32_t limit = static_cast<uint32_t>(data.size() + 100);
            for (size_t bit = 0; bit < packed.size() * 8; ++bit) {
                Bytes flipped = packed;
                flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
                Bytes reference;
                bool zlib_ok = zlib_inflate(flipped, limit, reference);
                Decoded decoded = our_inflate(flipped, limit);
                ASSERT_FALSE(decoded.sink_overrun);
                ASSERT_EQ(decoded.status == unpacker::INFLATE_OK, zlib_ok)
                    << "bit " << bit << ": " << unpacker::inflate_status_text(decoded.status);
                if (zlib_ok) {
                    ++accepted;
                    ASSERT_TRUE(decoded.out == reference) << "bit " << bit;
                }
            }
        }
    }
    // Some flips only change a literal: the CRC, not the decoder, catches those.
    EXPECT_GT(accepted, 0);
}

TEST(Inflate, RandomInputAgreesWithZlib) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        Bytes junk = random_bytes(1 + seed % 700, seed * 7919);
        Bytes reference;
        bool zlib_ok = zlib_inflate(junk, 1 << 16, reference);
        Decoded decoded = our_inflate(junk, 1 << 16);
        ASSERT_EQ(decoded.status == unpacker::INFLATE_OK, zlib_ok) << "seed " << seed;
        if (zlib_ok) {
            ASSERT_TRUE(decoded.out == reference);
        }
    }
}

TEST(Inflate, OutputPastTheLimitIsRefused) {
    Bytes data = text_bytes(100000, 5);
    Bytes packed = zlib_deflate(data, 9);
    for (uint32_t limit : {0u, 1u, 32767u, 32768u, 32769u, 99999u}) {
        SCOPED_TRACE(limit);
        Decoded decoded = our_inflate(packed, limit);
        EXPECT_EQ(decoded.status, unpacker::INFLATE_OUTPUT_TOO_LARGE);
        EXPECT_FALSE(decoded.sink_overrun);
        EXPECT_LE(decoded.out.size(), limit);
    }
    EXPECT_EQ(our_inflate(packed, 100000).status, unpacker::INFLATE_OK);
}

TEST(Inflate, StoredBlockPastTheLimitIsRefused) {
    Bytes data = random_bytes(5000, 5);
    Bytes packed = zlib_deflate(data, 0);
    Decoded decoded = our_inflate(packed, 4999);
    EXPECT_EQ(decoded.status, unpacker::INFLATE_OUTPUT_TOO_LARGE);
    EXPECT_TRUE(decoded.out.empty());
}

TEST(Inflate, SinkRefusalStopsTheDecoder) {
    Bytes data = text_bytes(200000, 6);
    Bytes packed = zlib_deflate(data, 6);
    Decoded decoded = our_inflate(packed, NO_LIMIT, 4096, 70000);
    EXPECT_EQ(decoded.status, unpacker::INFLATE_WRITE_FAILED);
    EXPECT_EQ(decoded.out.size(), 65536u);  // two whole windows were taken
    EXPECT_TRUE(std::equal(decoded.out.begin(), decoded.out.end(), data.begin()));
}

int32_t failing_read(void*, uint8_t*, uint16_t) {
    return -1;
}
bool discard(void*, const uint8_t*, uint16_t) {
    return true;
}

TEST(Inflate, ReadErrorIsReported) {
    unpacker::InflateOutcome outcome =
        unpacker::inflate_stream({failing_read, nullptr}, {discard, nullptr}, NO_LIMIT);
    EXPECT_EQ(outcome.status, unpacker::INFLATE_READ_FAILED);
    outcome = unpacker::copy_stored_stream({failing_read, nullptr}, {discard, nullptr}, NO_LIMIT);
    EXPECT_EQ(outcome.status, unpacker::INFLATE_READ_FAILED);
}

TEST(Crc32, AgreesWithZlib) {
    const Bytes inputs[] = {
        {}, {0}, text_bytes(1, 1), text_bytes(12345, 2), random_bytes(100000, 3)};
    for (const Bytes& data : inputs) {
        uint32_t ours = unpacker::crc32_update(0, data.data(), data.size());
        uint32_t theirs = static_cast<uint32_t>(
            crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
        EXPECT_EQ(ours, theirs);
        // In two pieces, as the unpacker computes it window by window.
        size_t half = data.size() / 2;
        uint32_t pieces = unpacker::crc32_update(unpacker::crc32_update(0, data.data(), half),
                                                 data.data() + half, data.size() - half);
        EXPECT_EQ(pieces, theirs);
    }
    const char* check = "123456789";
    EXPECT_EQ(unpacker::crc32_update(0, reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

}  // namespace
