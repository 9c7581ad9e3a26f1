#include "tools/exepack/lz_pack.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace exepack {

namespace {

constexpr uint32_t NIBBLE_MORE = 15;
// A match found stops at LONG_ENOUGH bytes (a longer one is taken as
// several), a hash chain at CHAIN_LIMIT positions: bounds that keep long runs
// of one byte from taking quadratic time. A program's code never comes near
// them.
constexpr uint32_t CHAIN_LIMIT = 4096;
constexpr uint32_t LONG_ENOUGH = 4096;
// Match lengths tried at a position: all up to this, then the longest.
constexpr uint32_t LENGTHS_TRIED = NIBBLE_MORE + MIN_MATCH + 255;

// The bytes a count takes beyond its four bits.
uint32_t count_bytes(uint32_t count) {
    return count < NIBBLE_MORE ? 0 : 1 + (count - NIBBLE_MORE) / 255;
}

void put_count(std::vector<uint8_t>& out, uint32_t count) {
    if (count < NIBBLE_MORE) {
        return;
    }
    count -= NIBBLE_MORE;
    while (count >= 255) {
        out.push_back(255);
        count -= 255;
    }
    out.push_back(static_cast<uint8_t>(count));
}

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

// The longest match at each position, over a hash chain of the earlier
// positions whose three bytes agree.
std::vector<Match> longest_matches(std::span<const uint8_t> data) {
    const size_t size = data.size();
    std::vector<Match> matches(size);
    constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> head(1u << 16, NONE);
    std::vector<uint32_t> previous(size, NONE);
    auto hash = [&](size_t at) {
        return static_cast<uint32_t>((data[at] << 8 ^ data[at + 1] << 4 ^ data[at + 2]) & 0xFFFF);
    };
    for (size_t at = 0; at + MIN_MATCH <= size; ++at) {
        const uint32_t key = hash(at);
        const size_t limit = std::min<size_t>(size - at, LONG_ENOUGH);
        Match best;
        uint32_t steps = 0;
        for (uint32_t from = head[key];
             from != NONE && at - from <= MAX_DISTANCE && steps++ < CHAIN_LIMIT;
             from = previous[from]) {
            if (data[from + best.length] != data[at + best.length]) {
                continue;  // cannot be longer than the best
            }
            uint32_t length = 0;
            while (length < limit && data[from + length] == data[at + length]) {
                ++length;
            }
            if (length > best.length) {
                best = {length, static_cast<uint32_t>(at - from)};
                if (length == limit) {
                    break;
                }
            }
        }
        if (best.length >= MIN_MATCH) {
            matches[at] = best;
        }
        previous[at] = head[key];
        head[key] = static_cast<uint32_t>(at);
    }
    return matches;
}

}  // namespace

std::vector<uint8_t> lz_pack(std::span<const uint8_t> data) {
    const size_t size = data.size();
    if (size > LARGEST_INPUT) {
        throw std::length_error("more than one segment to pack");
    }
    const std::vector<Match> matches = longest_matches(data);

    // cost[at]: the fewest bytes from at to the end, counting a literal as
    // one byte and a match as its token, distance and length bytes; the
    // literal count's further bytes are left out, a byte in 255 literals.
    std::vector<uint32_t> cost(size + 1, 0);
    std::vector<uint32_t> step(size + 1, 0);  // the match length taken at a position, 0: a literal
    for (size_t at = size; at-- > 0;) {
        cost[at] = 1 + cost[at + 1];
        step[at] = 0;
        const uint32_t longest = matches[at].length;
        for (uint32_t length = MIN_MATCH; length <= longest; ++length) {
            if (length > LENGTHS_TRIED && length < longest) {
                length = longest;
            }
            const uint32_t taken = 3 + count_bytes(length - MIN_MATCH) + cost[at + length];
            if (taken < cost[at]) {
                cost[at] = taken;
                step[at] = length;
            }
        }
    }

    std::vector<uint8_t> out;
    size_t literals_from = 0;
    auto put_sequence = [&](size_t literals_end, uint32_t length, uint32_t distance) {
        uint32_t literal_count = static_cast<uint32_t>(literals_end - literals_from);
        const uint32_t match_count = length == 0 ? 0 : length - MIN_MATCH;
        out.push_back(static_cast<uint8_t>(std::min(literal_count, NIBBLE_MORE) << 4 |
                                           std::min(match_count, NIBBLE_MORE)));
        put_count(out, literal_count);
        out.insert(out.end(), data.begin() + literals_from, data.begin() + literals_end);
        out.push_back(static_cast<uint8_t>(distance));
        out.push_back(static_cast<uint8_t>(distance >> 8));
        if (length != 0) {
            put_count(out, match_count);
        }
    };
    size_t at = 0;
    while (at < size) {
        if (step[at] == 0) {
            ++at;
            continue;
        }
        put_sequence(at, step[at], matches[at].distance);
        at += step[at];
        literals_from = at;
    }
    put_sequence(size, 0, 0);
    return out;
}

}  // namespace exepack
