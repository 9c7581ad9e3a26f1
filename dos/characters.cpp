// The byte rules of file names.
#include "dos/characters.h"

namespace dos {
namespace {

// The punctuation DOS takes in a name besides letters and digits.
constexpr const char NAME_PUNCTUATION[] = "!#$%&'()-@^_`{}~";

bool is_ascii_name_byte(uint8_t byte) {
    if (is_letter(static_cast<char>(byte)) || (byte >= '0' && byte <= '9')) {
        return true;
    }
    for (const char* p = NAME_PUNCTUATION; *p != 0; ++p) {
        if (byte == static_cast<uint8_t>(*p)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_dos_name_byte(uint8_t byte) {
    return byte >= 128 || is_ascii_name_byte(byte);
}

bool is_installer_name_byte(uint8_t byte) {
    return is_ascii_name_byte(byte);
}

bool is_unpacker_name_byte(uint8_t byte) {
    return is_ascii_name_byte(byte);
}

}  // namespace dos
