#include <algorithm>
#include <cstring>
#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

constexpr char FILL = '\x7E';

// A destination of `capacity` bytes inside a larger guarded buffer: every
// byte from the capacity on must stay FILL, and so must the canaries.
struct Destination : Guarded {
    Destination(const std::string& initial) {
        std::memset(text, FILL, sizeof text);
        std::memcpy(text, initial.c_str(), initial.size() + 1);
    }
    bool untouched_from(size_t position) const {
        for (size_t i = position; i < sizeof text; ++i) {
            if (text[i] != FILL) {
                return false;
            }
        }
        return canaries_intact();
    }
};

struct CopyCase {
    const char* name;
    std::string source;
    uint16_t capacity;
    bool fits;
};

class TextCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(TextCopy, CopiesWhatFitsAndRefusesTheRest) {
    const CopyCase& c = GetParam();
    Destination destination("old");
    const bool copied = text_copy(c.source.c_str(), destination.text, c.capacity);
    EXPECT_EQ(copied, c.fits);
    if (c.fits) {
        EXPECT_EQ(std::string(destination.text), c.source);
        EXPECT_TRUE(destination.untouched_from(std::max<size_t>(c.source.size() + 1, 4)));
    } else {
        EXPECT_STREQ(destination.text, "old");
        EXPECT_TRUE(destination.untouched_from(4));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextCopy,
    ::testing::Values(CopyCase{"empty", "", 128, true}, CopyCase{"short", "abc", 128, true},
                      CopyCase{"exact_fit", std::string(127, 'x'), 128, true},
                      CopyCase{"off_by_one", std::string(128, 'x'), 128, false},
                      CopyCase{"small_exact_fit", "1234567", 8, true},
                      CopyCase{"small_off_by_one", "12345678", 8, false},
                      CopyCase{"high_bytes", "\xCD\xFF\x07", 128, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct AppendCase {
    const char* name;
    std::string initial;
    std::string source;
    uint16_t capacity;
    bool fits;
};

class TextAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(TextAppend, JoinsWhatFitsAndRefusesTheRest) {
    const AppendCase& c = GetParam();
    Destination destination(c.initial);
    const bool appended = text_append(c.source.c_str(), destination.text, c.capacity);
    EXPECT_EQ(appended, c.fits);
    if (c.fits) {
        EXPECT_EQ(std::string(destination.text), c.initial + c.source);
        EXPECT_TRUE(destination.untouched_from(c.initial.size() + c.source.size() + 1));
    } else {
        EXPECT_EQ(std::string(destination.text), c.initial);
        EXPECT_TRUE(destination.untouched_from(c.initial.size() + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextAppend,
    ::testing::Values(
        AppendCase{"onto_empty", "", "C:", 128, true},
        AppendCase{"empty_piece", "C:", "", 128, true},
        AppendCase{"pieces", "C:", "\\GRADES", 128, true},
        AppendCase{"exact_fit", std::string(100, 'a'), std::string(27, 'b'), 128, true},
        AppendCase{"off_by_one", std::string(100, 'a'), std::string(28, 'b'), 128, false},
        AppendCase{"full_destination", std::string(127, 'a'), "b", 128, false},
        AppendCase{"small", "abc", "defg", 8, true},
        AppendCase{"small_off_by_one", "abc", "defgh", 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextAppendBounds, DestinationWithoutNulInItsCapacityIsRefused) {
    Destination destination("");
    std::memset(destination.text, 'a', 8);
    EXPECT_FALSE(text_append("b", destination.text, 8));
    EXPECT_TRUE(destination.untouched_from(8));
}

struct EqualCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(TextEqualNocase, FoldsOnlyTheLettersAToZ) {
    const EqualCase cases[] = {
        {"h", "H", true},
        {"", "", true},
        {"1", "12", false},
        {"12", "1", false},
        {"Yes", "yES", true},
        {"\x81", "\x9A", false},  // code page 437 u-umlaut and U-umlaut:
                                  // not folded
        {"\xE9", "\xE9", true},
        {"@", "`", false},  // 64 and 96 differ by 32 but are not letters
        {"[", "{", false},
        {"a b", "A B", true},
    };
    for (const EqualCase& c : cases) {
        EXPECT_EQ(text_equal_nocase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(TextLength, StopsAtNulOrCarriageReturn) {
    EXPECT_EQ(text_length(""), 0);
    EXPECT_EQ(text_length("abc"), 3);
    EXPECT_EQ(text_length("ab\rcd"), 2);
    EXPECT_EQ(text_length("\r"), 0);
    EXPECT_EQ(text_length(std::string(127, 'z').c_str()), 127);
}

}  // namespace
}  // namespace runtime_test
