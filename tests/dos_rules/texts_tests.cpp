// Texts in fixed buffers: lengths, comparisons, and copies that must never
// write past their capacity (canary bytes on both sides of the buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/texts.h"

namespace {

constexpr char CANARY = '\x5A';

// A destination of `capacity` bytes with a canary byte on each side,
// starting with `text`.
struct Guarded {
    char bytes[2 + 64];
    uint16_t capacity;

    Guarded(const char* text, uint16_t capacity_bytes) : capacity(capacity_bytes) {
        std::memset(bytes, CANARY, sizeof bytes);
        if (std::strlen(text) < capacity) {
            std::memcpy(buffer(), text, std::strlen(text) + 1);
        }
    }
    char* buffer() { return bytes + 1; }
    std::string text() { return buffer(); }
    bool canaries_intact() const { return bytes[0] == CANARY && bytes[1 + capacity] == CANARY; }
};

TEST(Texts, Lengths) {
    struct Case {
        const char* text;
        uint16_t to_nul;
        uint16_t to_line_end;
    };
    const Case cases[] = {
        {"", 0, 0},   {"abc", 3, 3},       {"ab\rcd", 5, 2},
        {"\r", 1, 0}, {" A:\r\r\r", 6, 3}, {"\x80\xFF", 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::length_to_nul(c.text), c.to_nul) << c.text;
        EXPECT_EQ(dos::length_to_line_end(c.text), c.to_line_end) << c.text;
    }
    EXPECT_EQ(dos::length_to_nul(std::string(127, 'z').c_str()), 127);
    EXPECT_EQ(dos::bounded_length("abcdef", 4), 4);
    EXPECT_EQ(dos::bounded_length("abc", 4), 3);
    EXPECT_EQ(dos::bounded_length("abc", 3), 3);
    EXPECT_EQ(dos::bounded_length("abc", 0), 0);
}

TEST(Texts, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
        bool equal_nocase;
        bool a_starts_with_b_nocase;
    };
    const Case cases[] = {
        {"", "", true, true, true},
        {"grade1", "GRADE1", false, true, true},
        {"GRADE1", "GRADE1", true, true, true},
        {"Grade", "GRADE1", false, false, false},  // a prefix is not equal
        {"GRADE1", "GRADE", false, false, true},
        {"[", "{", false, false, false},  // only a to z fold
        {"@", "`", false, false, false},
        {"\x82", "\x90", false, false, false},  // code page letters stay as they are
        {"Bat", "BAT", false, true, true},
        {"x.bAt", "X.BAT", false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::equal_text(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(dos::equal_nocase(c.a, c.b), c.equal_nocase) << c.a << " " << c.b;
        EXPECT_EQ(dos::equal_nocase(c.b, c.a), c.equal_nocase) << c.a << " " << c.b;
        EXPECT_EQ(dos::starts_with_nocase(c.a, c.b), c.a_starts_with_b_nocase) << c.a << " " << c.b;
    }
}

TEST(Texts, CopyRefusesWhatDoesNotFit) {
    struct Case {
        const char* name;
        const char* source;
        uint16_t capacity;
        bool fits;
    };
    const Case cases[] = {
        {"empty", "", 1, true},           {"nearly_empty", "a", 4, true},
        {"exact_fit", "abc", 4, true},    {"off_by_one", "abcd", 4, false},
        {"no_room_at_all", "", 0, false},
    };
    for (const Case& c : cases) {
        Guarded destination("", c.capacity);
        std::memset(destination.buffer(), 'o', c.capacity);  // the old bytes
        const bool copied = dos::copy_text(c.source, destination.buffer(), c.capacity);
        EXPECT_EQ(copied, c.fits) << c.name;
        EXPECT_TRUE(destination.canaries_intact()) << c.name;
        if (c.fits) {
            EXPECT_EQ(destination.text(), c.source) << c.name;
            // Nothing is written past the copy's NUL.
            const size_t used = std::strlen(c.source) + 1;
            EXPECT_EQ(std::string(destination.buffer() + used, c.capacity - used),
                      std::string(c.capacity - used, 'o'))
                << c.name;
        } else {
            EXPECT_EQ(std::string(destination.buffer(), c.capacity), std::string(c.capacity, 'o'))
                << c.name;
        }
    }
}

TEST(Texts, CopyWorksForwardWithinOneBuffer) {
    char buffer[16] = "xxhello";
    ASSERT_TRUE(dos::copy_text(buffer + 2, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "hello");
}

TEST(Texts, AppendGoesOnTheNul) {
    struct Case {
        const char* name;
        const char* start;
        const char* source;
        const char* result;  // nullptr: refused, start kept
    };
    const Case cases[] = {
        {"onto_empty", "", "C:", "C:"},
        {"empty_piece", "C:", "", "C:"},
        {"exact_fit", "C:\\", "ABCD", "C:\\ABCD"},
        {"off_by_one", "C:\\", "ABCDE", nullptr},
        {"full_already", "C:\\ABCD", "", "C:\\ABCD"},
        {"full_already_and_more", "C:\\ABCD", "E", nullptr},
    };
    for (const Case& c : cases) {
        Guarded destination(c.start, 8);
        const bool appended = dos::append_text(c.source, destination.buffer(), 8);
        EXPECT_EQ(appended, c.result != nullptr) << c.name;
        EXPECT_TRUE(destination.canaries_intact()) << c.name;
        EXPECT_EQ(destination.text(), c.result != nullptr ? c.result : c.start) << c.name;
        // Nothing is written past the NUL of what the destination holds.
        const size_t used = destination.text().size() + 1;
        EXPECT_EQ(std::string(destination.buffer() + used, 8 - used), std::string(8 - used, CANARY))
            << c.name;
    }
}

TEST(Texts, AppendRefusesADestinationWithoutItsNul) {
    Guarded destination("", 8);
    std::memset(destination.buffer(), 'A', 8);
    EXPECT_FALSE(dos::append_text("", destination.buffer(), 8));
    EXPECT_TRUE(destination.canaries_intact());
    EXPECT_EQ(std::string(destination.buffer(), 8), "AAAAAAAA");
}

TEST(Texts, PutAtWritesWhereTheCallerSays) {
    struct Case {
        const char* name;
        uint16_t at;
        const char* source;
        bool fits;
    };
    const Case cases[] = {
        {"behind_the_directory", 3, "NAME.TXT", true},
        {"over_older_text", 2, "X", true},
        {"beyond_the_old_nul", 12, "ABC", true},  // exact fit
        {"off_by_one", 12, "ABCD", false},
        {"at_the_end", 16, "", false},
        {"past_the_end", 17, "", false},
    };
    for (const Case& c : cases) {
        Guarded destination("C:\\OLD.TXT", 16);
        const std::string before(destination.buffer(), 16);
        const bool put = dos::put_text_at(c.source, destination.buffer(), c.at, 16);
        EXPECT_EQ(put, c.fits) << c.name;
        EXPECT_TRUE(destination.canaries_intact()) << c.name;
        const std::string after(destination.buffer(), 16);
        if (c.fits) {
            EXPECT_EQ(after.substr(0, c.at), before.substr(0, c.at)) << c.name;
            EXPECT_STREQ(destination.buffer() + c.at, c.source) << c.name;
        } else {
            EXPECT_EQ(after, before) << c.name;
        }
    }
}

}  // namespace
