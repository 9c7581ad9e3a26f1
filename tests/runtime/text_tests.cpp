// The script's text operations over the rules of dos/texts.h, whose own
// tables (Texts.*) hold the cases: here, which rule each operation takes, and
// that text_copy and text_append default to a script string's capacity.
#include <cstring>
#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

constexpr char FILL = '\x7E';

// A script string inside a guarded buffer, every byte after its text FILL.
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

TEST(ScriptTexts, CopyAndAppendHoldAScriptStringByDefault) {
    Destination copied("old");
    EXPECT_TRUE(text_copy(std::string(127, 'x').c_str(), copied.text));
    EXPECT_EQ(std::string(copied.text), std::string(127, 'x'));
    EXPECT_TRUE(copied.canaries_intact());

    Destination refused("old");
    EXPECT_FALSE(text_copy(std::string(128, 'x').c_str(), refused.text));
    EXPECT_STREQ(refused.text, "old");
    EXPECT_TRUE(refused.untouched_from(4));

    Destination joined(std::string(100, 'a'));
    EXPECT_TRUE(text_append(std::string(27, 'b').c_str(), joined.text));
    EXPECT_EQ(std::string(joined.text), std::string(100, 'a') + std::string(27, 'b'));
    EXPECT_TRUE(joined.canaries_intact());

    Destination full(std::string(100, 'a'));
    EXPECT_FALSE(text_append(std::string(28, 'b').c_str(), full.text));
    EXPECT_EQ(std::string(full.text), std::string(100, 'a'));
    EXPECT_TRUE(full.untouched_from(101));
}

TEST(ScriptTexts, LengthStopsAtTheLineEndAndComparisonFoldsLetters) {
    EXPECT_EQ(text_length("ab\rcd"), 2);  // the line's end, not the NUL
    EXPECT_EQ(text_length("abc"), 3);
    EXPECT_TRUE(text_equal_nocase("Yes", "yES"));
    EXPECT_FALSE(text_equal_nocase("Yes", "Ye"));
    EXPECT_FALSE(text_equal_nocase("\x81", "\x9A"));  // code page 437 letters are not folded
}

}  // namespace
}  // namespace runtime_test
