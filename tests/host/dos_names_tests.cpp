// 8.3 names, their 11-byte form, wildcard matching and device names.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/devices.h"
#include "platform/host/dos_names.h"

namespace {

using host::DosName;
using host::Wildcards;

std::string eleven(const DosName& name) {
    return std::string(name.begin(), name.end());
}

DosName pattern_of(const char* text) {
    DosName name;
    EXPECT_TRUE(host::parse_dos_component(text, Wildcards::ALLOWED, name)) << text;
    return name;
}

struct ComponentCase {
    const char* label;
    const char* text;
    Wildcards wildcards;
    const char* expected;  // nullptr: refused
};

TEST(DosNames, ParsesComponentsAsDosDoes) {
    const ComponentCase cases[] = {
        {"plain", "CONFIG.SYS", Wildcards::REFUSED, "CONFIG  SYS"},
        {"lower_case_folded", "config.sys", Wildcards::REFUSED, "CONFIG  SYS"},
        {"no_extension", "README", Wildcards::REFUSED, "README     "},
        {"final_full_stop", "README.", Wildcards::REFUSED, "README     "},
        {"one_letter", "a", Wildcards::REFUSED, "A          "},
        {"exact_fit", "ABCDEFGH.IJK", Wildcards::REFUSED, "ABCDEFGHIJK"},
        {"long_name_cut", "LONGFILENAME.TEXT", Wildcards::REFUSED, "LONGFILETEX"},
        {"long_name_no_extension", "ABCDEFGHIJ", Wildcards::REFUSED, "ABCDEFGH   "},
        {"trailing_blanks_are_padding", "AB .TXT", Wildcards::REFUSED, "AB      TXT"},
        {"punctuation", "!#$%&'()", Wildcards::REFUSED, "!#$%&'()   "},
        {"more_punctuation", "-@^_`{}~.-_-", Wildcards::REFUSED, "-@^_`{}~-_-"},
        {"high_bytes", "\x82\xE1.\xFF", Wildcards::REFUSED, "\x82\xE1      \xFF  "},
        {"star", "*", Wildcards::ALLOWED, "????????   "},
        {"star_dot_star", "*.*", Wildcards::ALLOWED, "???????????"},
        {"prefix_star", "X*", Wildcards::ALLOWED, "X???????   "},
        {"after_star_ignored", "A*B.T*Q", Wildcards::ALLOWED, "A???????T??"},
        {"question_marks", "?B?.?", Wildcards::ALLOWED, "?B?     ?  "},
        {"empty", "", Wildcards::REFUSED, nullptr},
        {"extension_only", ".TXT", Wildcards::REFUSED, nullptr},
        {"two_full_stops", "A.B.C", Wildcards::REFUSED, nullptr},
        {"inner_blank", "A B", Wildcards::REFUSED, nullptr},
        {"leading_blank", " A", Wildcards::REFUSED, nullptr},
        {"blank_only", "   ", Wildcards::REFUSED, nullptr},
        {"plus", "A+B", Wildcards::REFUSED, nullptr},
        {"colon", "A:B", Wildcards::REFUSED, nullptr},
        {"quote", "A\"B", Wildcards::REFUSED, nullptr},
        {"control_byte", "A\x01", Wildcards::REFUSED, nullptr},
        {"brackets", "A[1]", Wildcards::REFUSED, nullptr},
        {"star_refused", "*.TXT", Wildcards::REFUSED, nullptr},
        {"question_refused", "A?", Wildcards::REFUSED, nullptr},
        {"bad_byte_after_cut", "ABCDEFGH+", Wildcards::REFUSED, nullptr},
    };
    for (const ComponentCase& c : cases) {
        DosName name;
        const bool ok = host::parse_dos_component(c.text, c.wildcards, name);
        if (c.expected == nullptr) {
            EXPECT_FALSE(ok) << c.label;
        } else {
            ASSERT_TRUE(ok) << c.label;
            EXPECT_EQ(eleven(name), c.expected) << c.label;
        }
    }
}

TEST(DosNames, AComponentLongerThanAnyPathIsRefused) {
    DosName name;
    const std::string longest(UINT16_MAX, 'A');
    ASSERT_TRUE(host::parse_dos_component(longest, Wildcards::REFUSED, name));
    EXPECT_EQ(eleven(name), "AAAAAAAA   ");
    // Past what DOS's 16-bit lengths count: refused, never read as the
    // shorter name its length would wrap to.
    EXPECT_FALSE(host::parse_dos_component(longest + "AA", Wildcards::REFUSED, name));
}

TEST(DosNames, HostNamesMustAlreadyBeValid83Names) {
    const struct {
        const char* host_name;
        const char* expected;
    } cases[] = {
        {"readme.txt", "README  TXT"},
        {"MiXeD.Doc", "MIXED   DOC"},
        {"X", "X          "},
        {"ABCDEFGH.IJK", "ABCDEFGHIJK"},
        {"longfilename", nullptr},
        {"ABCDEFGH.IJKL", nullptr},
        {"a.b.c", nullptr},
        {"README.", nullptr},
        {".profile", nullptr},
        {"two words", nullptr},
        {"trailing ", nullptr},
        {"star*", nullptr},
        {"q?", nullptr},
        {"", nullptr},
        {"a+b.txt", nullptr},
    };
    for (const auto& c : cases) {
        DosName name;
        const bool ok = host::parse_host_name(c.host_name, name);
        if (c.expected == nullptr) {
            EXPECT_FALSE(ok) << c.host_name;
        } else {
            ASSERT_TRUE(ok) << c.host_name;
            EXPECT_EQ(eleven(name), c.expected) << c.host_name;
        }
    }
}

TEST(DosNames, TextJoinsNameAndExtension) {
    DosName name;
    ASSERT_TRUE(host::parse_dos_component("config.sys", Wildcards::REFUSED, name));
    EXPECT_EQ(host::dos_name_text(name), "CONFIG.SYS");
    ASSERT_TRUE(host::parse_dos_component("README", Wildcards::REFUSED, name));
    EXPECT_EQ(host::dos_name_text(name), "README");
    ASSERT_TRUE(host::parse_dos_component("ABCDEFGH.IJK", Wildcards::REFUSED, name));
    EXPECT_EQ(host::dos_name_text(name), "ABCDEFGH.IJK");
    EXPECT_EQ(host::dos_name_text(host::dot_name()), ".");
    EXPECT_EQ(host::dos_name_text(host::dot_dot_name()), "..");
}

TEST(DosNames, WildcardsMatchPositionByPosition) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "CONFIG.SYS", true},
        {"*", "README", true},
        {"*", "A.TXT", false},
        {"X*", "XY", true},
        {"X*", "XY.Z", false},
        {"X*.*", "XY.Z", true},
        {"?.TXT", "A.TXT", true},
        {"?.TXT", "AB.TXT", false},
        {"A?.TXT", "A.TXT", true},
        {"*.T?", "A.T", true},
        {"*.T?", "A.TXT", false},
        {"*.DOC", "MT.DOC", true},
        {"*.DOC", "MT.DO", false},
        {"CONFIG.SYS", "CONFIG.SYS", true},
        {"CONFIG.SYS", "CONFIG.SY", false},
        {"????????.???", "A", true},
        {"*.", "README", true},
        {"*.", "A.B", false},
        {"G*.DBF", "GRADE.DBF", true},
        {"G*.DBF", "AGRADE.DBF", false},
    };
    for (const auto& c : cases) {
        DosName name;
        ASSERT_TRUE(host::parse_dos_component(c.name, Wildcards::REFUSED, name)) << c.name;
        EXPECT_EQ(host::dos_name_matches(pattern_of(c.pattern), name), c.matches)
            << c.pattern << " against " << c.name;
    }
    EXPECT_TRUE(host::dos_name_matches(pattern_of("*.*"), host::dot_name()));
    EXPECT_TRUE(host::dos_name_matches(pattern_of("*"), host::dot_dot_name()));
    EXPECT_FALSE(host::dos_name_matches(pattern_of("A*"), host::dot_name()));
    EXPECT_TRUE(host::dos_name_has_wildcards(pattern_of("A?")));
    EXPECT_FALSE(host::dos_name_has_wildcards(pattern_of("A")));
}

TEST(DosNames, DeviceNamesIgnoreTheExtension) {
    const struct {
        const char* text;
        host::Device device;
    } cases[] = {
        {"CON", host::Device::CON},       {"con", host::Device::CON},
        {"CON.TXT", host::Device::CON},   {"NUL", host::Device::NUL},
        {"NUL.X", host::Device::NUL},     {"PRN", host::Device::PRN},
        {"LPT1", host::Device::PRN},      {"lpt1.doc", host::Device::PRN},
        {"AUX", host::Device::AUX},       {"COM1", host::Device::AUX},
        {"CONX", host::Device::NONE},     {"CO", host::Device::NONE},
        {"PRNT.TXT", host::Device::NONE}, {"LPT2", host::Device::NONE},
        {"TXT.CON", host::Device::NONE},
    };
    for (const auto& c : cases) {
        DosName name;
        ASSERT_TRUE(host::parse_dos_component(c.text, Wildcards::REFUSED, name)) << c.text;
        EXPECT_EQ(host::device_for_name(name), c.device) << c.text;
    }
}

}  // namespace
