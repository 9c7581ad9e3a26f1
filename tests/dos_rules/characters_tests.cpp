// The byte rules: the fold, letters and drives, and the three name-byte
// rules, each checked over all 256 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/characters.h"

namespace {

// The punctuation DOS takes in a name, besides letters and digits.
constexpr const char PUNCTUATION[] = "!#$%&'()-@^_`{}~";

bool is_ascii_name_byte(int byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || (byte != 0 && std::strchr(PUNCTUATION, byte));
}

TEST(Characters, FoldMakesOnlyAToZUpperCase) {
    for (int byte = 0; byte < 256; ++byte) {
        const int expected = byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
        EXPECT_EQ(dos::fold_upper(uint8_t(byte)), expected) << byte;
        EXPECT_EQ(uint8_t(dos::fold_upper(char(byte))), expected) << byte;
    }
}

TEST(Characters, LettersAndTheDrivesTheyName) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        EXPECT_EQ(dos::is_letter(char(byte)), letter) << byte;
        const uint8_t expected =
            !letter ? dos::NO_DRIVE : uint8_t((byte >= 'a' ? byte - 32 : byte) - 'A');
        EXPECT_EQ(dos::drive_of_letter(char(byte)), expected) << byte;
    }
    EXPECT_EQ(dos::drive_of_letter('a'), 0);
    EXPECT_EQ(dos::drive_of_letter('Z'), 25);
    EXPECT_EQ(dos::drive_of_letter(':'), dos::NO_DRIVE);
    EXPECT_EQ(dos::drive_of_letter('['), dos::NO_DRIVE);
    EXPECT_EQ(dos::drive_of_letter('@'), dos::NO_DRIVE);
}

// DOS's own rule takes the bytes of 128 and above; the installer's and the
// unpacker's refuse them and agree with it everywhere else.
TEST(Characters, NameByteRules) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool ascii = is_ascii_name_byte(byte);
        EXPECT_EQ(dos::is_dos_name_byte(uint8_t(byte)), ascii || byte >= 128) << byte;
        EXPECT_EQ(dos::is_installer_name_byte(uint8_t(byte)), ascii) << byte;
        EXPECT_EQ(dos::is_unpacker_name_byte(uint8_t(byte)), ascii) << byte;
    }
}

TEST(Characters, NameBytesRefuseWhatSeparatesOrMatches) {
    for (const char byte : std::string(" .\\/:*?\"<>|+,;=[]\t\r\n\x7F")) {
        EXPECT_FALSE(dos::is_dos_name_byte(uint8_t(byte))) << int(byte);
    }
    EXPECT_TRUE(dos::is_dos_name_byte(0x80));
    EXPECT_TRUE(dos::is_dos_name_byte(0xFF));
    EXPECT_FALSE(dos::is_dos_name_byte(0));
}

}  // namespace
