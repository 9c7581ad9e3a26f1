// 8.3 names under DOS's rule and the stricter ones, and the device names.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/characters.h"
#include "dos/names.h"

namespace {

bool plain(const char* name, dos::NameByteRule rule) {
    return dos::is_plain_name(name, uint16_t(std::strlen(name)), rule);
}

TEST(Names, PlainNames) {
    struct Case {
        const char* name;
        bool under_dos_rule;
        bool under_stricter_rules;
    };
    const Case cases[] = {
        {"A", true, true},
        {"GRADES", true, true},
        {"grades.dbf", true, true},
        {"ABCDEFGH.XYZ", true, true},  // exact fit of both parts
        {"ABCDEFGHI", false, false},   // nine before the full stop
        {"ABC.WXYZ", false, false},
        {"$~!#%&'(.@^_", true, true},
        {"\x82T\x82.TXT", true, false},  // bytes of 128 and above
        {"\xFF", true, false},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {".EXE", false, false},
        {"MT.", false, false},
        {"MT.TAR.GZ", false, false},
        {"A.B.C", false, false},
        {"MT EXE", false, false},
        {"MT*.EXE", false, false},
        {"MT?.OVL", false, false},
        {"DATA\\NAMES", false, false},
        {"C:MT", false, false},
        {"[ESC]", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(c.name, dos::is_dos_name_byte), c.under_dos_rule) << c.name;
        EXPECT_EQ(plain(c.name, dos::is_installer_name_byte), c.under_stricter_rules) << c.name;
        EXPECT_EQ(plain(c.name, dos::is_unpacker_name_byte), c.under_stricter_rules) << c.name;
    }
}

TEST(Names, OnlyTheGivenLengthCounts) {
    EXPECT_TRUE(dos::is_plain_name("CONFIG.SYS and more", 10, dos::is_dos_name_byte));
    EXPECT_FALSE(dos::is_plain_name("CONFIG.SYS", 7, dos::is_dos_name_byte));  // "CONFIG."
    EXPECT_FALSE(dos::is_plain_name("CONFIG.SYS", 0, dos::is_dos_name_byte));
}

TEST(Names, ProgramExtensions) {
    struct Case {
        const char* extension;
        bool program;
    };
    const Case cases[] = {
        {"COM", true}, {"exe", true},   {"Com", true}, {"BAT", false},
        {"CO", false}, {"COMX", false}, {"", false},   {"E.E", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::is_program_extension(c.extension, uint16_t(std::strlen(c.extension))),
                  c.program)
            << c.extension;
    }
}

TEST(Names, DeviceNames) {
    using dos::DeviceName;
    struct Case {
        const char* base;
        DeviceName device;
    };
    const Case cases[] = {
        {"CON", DeviceName::CON},      {"con", DeviceName::CON},   {"Prn", DeviceName::PRN},
        {"AUX", DeviceName::AUX},      {"NUL", DeviceName::NUL},   {"COM1", DeviceName::COM1},
        {"COM4", DeviceName::COM4},    {"LPT1", DeviceName::LPT1}, {"lpt3", DeviceName::LPT3},
        {"CLOCK$", DeviceName::CLOCK}, {"CONS", DeviceName::NONE}, {"CO", DeviceName::NONE},
        {"COM5", DeviceName::NONE},    {"LPT", DeviceName::NONE},  {"CLOCK", DeviceName::NONE},
        {"", DeviceName::NONE},        {"PRN1", DeviceName::NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::device_name_of(c.base, uint16_t(std::strlen(c.base))), c.device) << c.base;
    }
    // The base is what counts: the caller gives its length, the extension
    // behind it is not looked at.
    EXPECT_EQ(dos::device_name_of("NUL.DBF", 3), DeviceName::NUL);
    EXPECT_EQ(dos::device_name_of("NUL.DBF", 7), DeviceName::NONE);
}

}  // namespace
