// A path's components, "." and "..", and the 8.3 cut as typed and under
// DOS's rule for names and patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/path_components.h"

namespace {

using dos::ComponentKind;
using dos::Wildcards;

// Paths are taken apart in two stages: a stepping function yields one component at a time, and two
// cutting functions turn a component into a blank-padded field of eight name bytes and three
// extension bytes. The stepping keeps its place in a position that the caller owns and starts at
// 0. One cut takes what was typed and reports the lengths it stored; the other applies DOS's name
// rule, expands stars and can refuse. This helper measures literals, while the tests of shorter
// lengths pass their own.
uint16_t length_of(const char* text) {
    return uint16_t(std::strlen(text));
}

// The components of the first length bytes of path, joined by '|'.
std::string components_of(const char* path, uint16_t length) {
    std::string joined;
    uint16_t position = 0;
    dos::PathComponent component{};
    // Each call moves position forward through the reference, so the same variable must go into
    // the next call unchanged.
    while (dos::next_path_component(path, length, position, component)) {
        // After a step, position stands right behind the component and not past its separator. In
        // "GRADES\DATA" it is 6 after the first step, on the backslash, which the next call skips.
        EXPECT_EQ(component.text + component.length, path + position) << path;
        if (!joined.empty()) {
            joined += '|';
        }
        joined.append(component.text, component.length);
    }
    // The call that finds nothing more still consumes trailing separators, so position ends at the
    // length even for a path such as "\/\\".
    EXPECT_EQ(position, length) << path;
    return joined;
}

TEST(PathComponents, StepsFromSeparatorToSeparator) {
    // Runs of either slash count as one separator and yield no empty component; an empty one
    // between two names would show here as a doubled bar. A drive stays joined to the name behind
    // its colon, so a caller has to take it off beforehand.
    const struct {
        const char* label;
        const char* path;
        const char* components;
    } cases[] = {
        {"empty", "", ""},
        {"root", "\\", ""},
        {"one", "GRADES", "GRADES"},
        {"absolute", "\\GRADES\\DATA", "GRADES|DATA"},
        {"relative", "GRADES\\DATA\\", "GRADES|DATA"},
        {"doubled", "GRADES\\\\DATA", "GRADES|DATA"},
        {"slashes", "/GRADES//DATA/", "GRADES|DATA"},
        {"mixed", "\\/GRADES/\\", "GRADES"},
        {"only_separators", "\\/\\\\", ""},
        {"dots_are_components", "A\\.\\..\\B", "A|.|..|B"},
        {"colon_is_no_separator", "C:GRADES\\X", "C:GRADES|X"},
        {"blanks_kept", " A \\ B", " A | B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(components_of(c.path, length_of(c.path)), c.components) << c.label;
    }
}

TEST(PathComponents, ReadsNoFurtherThanTheLength) {
    // Four bytes end inside the last component, which is cut to "C". The three bytes of the next
    // case end on the separator, so no second component comes back.
    EXPECT_EQ(components_of("AB\\CD", 4), "AB|C");
    EXPECT_EQ(components_of("AB\\CD", 3), "AB");
    EXPECT_EQ(components_of("AB\\CD", 0), "");
}

TEST(PathComponents, KnowsDotAndDotDot) {
    // DOT and DOT_DOT need exactly one or two full stops and nothing else. A blank on either side
    // makes a NAME, and so does an empty text.
    const struct {
        const char* text;
        ComponentKind kind;
    } cases[] = {
        {".", ComponentKind::DOT},   {"..", ComponentKind::DOT_DOT}, {"...", ComponentKind::NAME},
        {".A", ComponentKind::NAME}, {"A.", ComponentKind::NAME},    {"..A", ComponentKind::NAME},
        {" .", ComponentKind::NAME}, {". ", ComponentKind::NAME},    {"", ComponentKind::NAME},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos::component_kind({c.text, length_of(c.text)}), c.kind) << '"' << c.text << '"';
    }
    // Only the component's own bytes count.
    EXPECT_EQ(dos::component_kind({"..", 1}), ComponentKind::DOT);
    EXPECT_EQ(dos::component_kind({".A", 1}), ComponentKind::DOT);
}

// A field with a canary byte on each side.
struct Field {
    // The field carries no NUL, so the byte right behind it is a canary and not a terminator.
    uint8_t bytes[dos::NAME_FIELD_SIZE + 2];

    // Filling the inside as well makes a padding blank that was never written show up as '#'.
    Field() { std::memset(bytes, '#', sizeof bytes); }
    uint8_t* data() { return bytes + 1; }
    // The end is given explicitly because there is no NUL to stop at.
    std::string text() const { return std::string(bytes + 1, bytes + 1 + dos::NAME_FIELD_SIZE); }
    bool canaries_whole() const { return bytes[0] == '#' && bytes[sizeof bytes - 1] == '#'; }
};

// The first full stop splits the text and later ones are ordinary extension bytes: ".." gives an
// empty name and an extension of ".", with lengths 0 and 1. No text in the table is refused.
TEST(PathComponents, CutsAsTyped) {
    const struct {
        const char* label;
        const char* text;
        const char* field;
        // Lengths count the bytes kept after the cut, typed blanks included. "A B. C" gives 3 and
        // 2, and a name of three blanks gives 3 although its field looks the same as that of an
        // empty text.
        uint8_t name_length;
        uint8_t extension_length;
    } cases[] = {
        {"eight_letters", "ABCDEFGH", "ABCDEFGH   ", 8, 0},
        {"nine_letters", "ABCDEFGHI", "ABCDEFGH   ", 8, 0},
        {"three_letter_extension", "A.TXT", "A       TXT", 1, 3},
        {"four_letter_extension", "A.TEXT", "A       TEX", 1, 3},
        {"both_cut", "LONGFILENAME.TEXT", "LONGFILETEX", 8, 3},
        {"second_full_stop_in_extension", "A.B.C", "A       B.C", 1, 3},
        {"second_full_stop_cut", "MT.TAR.GZ", "MT      TAR", 2, 3},
        {"trailing_full_stop", "README.", "README     ", 6, 0},
        {"dot", ".", "           ", 0, 0},
        {"dot_dot", "..", "        .  ", 0, 1},
        {"extension_only", ".TXT", "        TXT", 0, 3},
        {"lower_case_folded", "config.sys", "CONFIG  SYS", 6, 3},
        {"wildcards_kept", "*.?x", "*       ?X ", 1, 2},
        {"blanks_kept", "A B. C", "A B      C ", 3, 2},
        {"name_of_blanks", "   ", "           ", 3, 0},
        {"high_bytes_kept", "\x82t.\xE1", "\x82T      \xE1  ", 2, 1},
        {"empty", "", "           ", 0, 0},
    };
    for (const auto& c : cases) {
        Field field;
        const dos::NameParts parts = dos::cut_8_3(c.text, length_of(c.text), field.data());
        EXPECT_EQ(field.text(), c.field) << c.label;
        EXPECT_EQ(parts.name_length, c.name_length) << c.label;
        EXPECT_EQ(parts.extension_length, c.extension_length) << c.label;
        EXPECT_TRUE(field.canaries_whole()) << c.label;
    }
    Field field;
    dos::cut_8_3("ABC.DEF", 5, field.data());  // "ABC.D"
    EXPECT_EQ(field.text(), "ABC     D  ");
}

// Unlike the cut as typed, this one checks the bytes it drops too: "ABCDEFGHI" is merely
// shortened, but "ABCDEFGH+" is refused for its ninth byte.
TEST(PathComponents, CutsUnderDosNameRule) {
    const auto R = Wildcards::REFUSED;
    const auto A = Wildcards::ALLOWED;
    const struct {
        const char* label;
        const char* text;
        Wildcards wildcards;
        const char* field;  // nullptr: refused
    } cases[] = {
        {"eight_letters", "ABCDEFGH", R, "ABCDEFGH   "},
        {"nine_letters", "ABCDEFGHI", R, "ABCDEFGH   "},
        {"three_letter_extension", "A.TXT", R, "A       TXT"},
        {"four_letter_extension", "A.TEXT", R, "A       TEX"},
        {"lower_case_folded", "config.sys", R, "CONFIG  SYS"},
        {"trailing_full_stop", "README.", R, "README     "},
        {"trailing_blanks_are_padding", "AB .TXT ", R, "AB      TXT"},
        {"high_bytes", "\x82t.\xE1", R, "\x82T      \xE1  "},
        {"second_full_stop", "A.B.C", R, nullptr},
        {"second_full_stop_beyond_the_cut", "A.TXT.", R, nullptr},
        {"dot", ".", R, nullptr},
        {"dot_dot", "..", R, nullptr},
        {"dot_dot_as_pattern", "..", A, nullptr},
        {"extension_only", ".TXT", R, nullptr},
        {"empty", "", R, nullptr},
        {"name_of_blanks", "   ", R, nullptr},
        {"name_of_blanks_with_extension", "  .TXT", R, nullptr},
        {"leading_blank", " A", R, nullptr},
        {"inner_blank", "A B", R, nullptr},
        {"backslash", "A\\B", R, nullptr},
        {"slash", "A/B", R, nullptr},
        {"colon", "C:A", R, nullptr},
        {"bad_byte_beyond_the_name's_cut", "ABCDEFGH+", R, nullptr},
        {"bad_byte_beyond_the_extension's_cut", "A.TXT+", R, nullptr},
        {"star_refused", "*.TXT", R, nullptr},
        {"question_mark_refused", "A.T?T", R, nullptr},
        {"star", "*", A, "????????   "},
        {"star_dot_star", "*.*", A, "???????????"},
        {"star_fills_its_part_only", "X*.TXT", A, "X???????TXT"},
        {"after_star_dropped", "A*B.T*Q", A, "A???????T??"},
        {"star_beyond_the_cut", "ABCDEFGH*.T", A, "ABCDEFGHT  "},
        {"question_marks_kept", "?B?.?", A, "?B?     ?  "},
        {"star_then_bad_byte", "A*+", A, nullptr},
        {"wildcard_blank_name", " *", A, nullptr},
    };
    for (const auto& c : cases) {
        Field field;
        const bool ok = dos::cut_dos_name(c.text, length_of(c.text), c.wildcards, field.data());
        // The canaries are checked before the branch, so a refusal too must have kept within the
        // field. What the field holds after a refusal is not tested, and a caller should not read
        // it.
        EXPECT_TRUE(field.canaries_whole()) << c.label;
        if (c.field == nullptr) {
            EXPECT_FALSE(ok) << c.label;
        } else {
            EXPECT_TRUE(ok) << c.label;
            EXPECT_EQ(field.text(), c.field) << c.label;
        }
    }
}

}  // namespace
