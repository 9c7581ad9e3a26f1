// 8.3 names and device names.
#include "dos/names.h"

#include "dos/characters.h"
#include "dos/texts.h"

namespace dos {
namespace {

// DOS's device names in the order of DeviceName from CON on, each ended by
// its NUL: one packed text, which takes less room in a DOS program than a
// table of pointers.
constexpr char DEVICE_NAMES[] = "CON\0PRN\0AUX\0NUL\0COM1\0COM2\0COM3\0COM4\0"
                                "LPT1\0LPT2\0LPT3\0LPT4\0CLOCK$";

}  // namespace

bool is_plain_name(const char* name, uint16_t length, NameByteRule rule) {
    uint16_t base = 0;
    while (base < length && name[base] != '.') {
        ++base;
    }
    if (base == 0 || base > NAME_LENGTH) {
        return false;
    }
    if (base < length) {
        const uint16_t extension = static_cast<uint16_t>(length - base - 1);
        if (extension == 0 || extension > EXTENSION_LENGTH) {
            return false;
        }
    }
    // No rule takes a full stop, so a second one fails here.
    for (uint16_t i = 0; i < length; ++i) {
        if (i != base && !rule(static_cast<uint8_t>(name[i]))) {
            return false;
        }
    }
    return true;
}

bool is_program_extension(const char* extension, uint16_t length) {
    return length == EXTENSION_LENGTH &&
           (starts_with_nocase(extension, "COM") || starts_with_nocase(extension, "EXE"));
}

DeviceName device_name_of(const char* base, uint16_t length) {
    const char* name = DEVICE_NAMES;
    for (uint8_t device = 1; device <= static_cast<uint8_t>(DeviceName::CLOCK); ++device) {
        uint16_t i = 0;
        while (i < length && name[i] != 0 && fold_upper(base[i]) == name[i]) {
            ++i;
        }
        if (i == length && name[i] == 0) {
            return static_cast<DeviceName>(device);
        }
        while (*name != 0) {
            ++name;
        }
        ++name;  // its NUL
    }
    return DeviceName::NONE;
}

}  // namespace dos
