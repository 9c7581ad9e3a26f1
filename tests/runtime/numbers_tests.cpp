#include <cstring>
#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

struct LongCase {
    const char* text;
    int32_t value;
};

TEST(ParseLong, ReadsBlanksSignAndDigits) {
    const LongCase cases[] = {
        {"  -12", -12},
        {"+7x", 7},
        {"", 0},
        {"4294967297", 1},  // modulo 2^32
        {"12AB", 12},
        {"AB", 0},
        {"- 5", 0},
        {"\t5", 0},  // only blanks are skipped
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MIN},
        {"-1", -1},
        {"256", 256},
        {"007", 7},
        {"+-3", 0},
    };
    for (const LongCase& c : cases) {
        EXPECT_EQ(parse_long(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(FormatLong, WritesDecimalAndGivesTheNul) {
    const LongCase cases[] = {
        {"0", 0},
        {"-5", -5},
        {"1000000000", 1000000000},
        {"7", 7},
        {"10", 10},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-1000000000", -1000000000},
    };
    for (const LongCase& c : cases) {
        Guarded buffer;
        std::memset(buffer.text, '#', sizeof buffer.text);
        char* end = format_long(c.value, buffer.text);
        EXPECT_STREQ(buffer.text, c.text);
        EXPECT_EQ(end, buffer.text + std::strlen(c.text));
        EXPECT_EQ(buffer.text[std::strlen(c.text) + 1], '#');
        EXPECT_TRUE(buffer.canaries_intact());
    }
}

TEST(FormatLong, RoundTripsThroughParseLong) {
    for (int32_t value : {0, 1, -1, 99, -100, 65535, 123456789, INT32_MAX, INT32_MIN}) {
        char text[16];
        format_long(value, text);
        EXPECT_EQ(parse_long(text), value);
    }
}

struct DecimalCase {
    const char* text;
    uint16_t value;
    size_t stop;
};

TEST(ParseDecimal, ReadsDigitsModulo65536AndStopsAtTheFirstOther) {
    const DecimalCase cases[] = {
        {"65", 65, 2},       {"300x", 300, 3}, {"", 0, 0},        {"x1", 0, 0},
        {"65535", 65535, 5}, {"65536", 0, 5},  {"65601;", 65, 5}, {"5;10H", 5, 1},
    };
    for (const DecimalCase& c : cases) {
        uint16_t value = 9999;
        const char* stop = parse_decimal(c.text, &value);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(stop - c.text), c.stop) << c.text;
    }
}

}  // namespace
}  // namespace runtime_test
