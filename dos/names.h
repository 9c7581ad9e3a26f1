// DOS's 8.3 file names and its device names.
//
// Part of dos/: freestanding and stateless, every buffer passed in.
#pragma once

#include <stdint.h>

namespace dos {

// The widths of a name's two parts: up to eight bytes of name, then after
// a full stop up to three of extension.
constexpr uint8_t NAME_LENGTH = 8;
constexpr uint8_t EXTENSION_LENGTH = 3;
// "NAME.EXT" and its NUL.
constexpr uint8_t NAME_TEXT_SIZE = NAME_LENGTH + 1 + EXTENSION_LENGTH + 1;

// Which bytes a name may hold: is_dos_name_byte, or one of its stricter
// variants (dos/characters.h).
using NameByteRule = bool (*)(uint8_t byte);

// True when the length bytes at name are one plain 8.3 name: 1 to 8 bytes
// that rule takes, then optionally a full stop and 1 to 3 more. Nothing is
// cut or padded: a longer part, a second full stop, a blank, a wildcard, a
// separator, "." and ".." all fail.
bool is_plain_name(const char* name, uint16_t length, NameByteRule rule);

// True when the length bytes of an extension (behind its full stop) are COM
// or EXE, the letters in either case: the files DOS loads as programs.
bool is_program_extension(const char* extension, uint16_t length);

// DOS's character devices, each under its own name. DOS opens the device
// whatever extension follows the name, in any directory.
enum class DeviceName : uint8_t {
    NONE,
    CON,
    PRN,
    AUX,
    NUL,
    COM1,
    COM2,
    COM3,
    COM4,
    LPT1,
    LPT2,
    LPT3,
    LPT4,
    CLOCK,  // CLOCK$
};

// The device that a name's base (its length bytes before any full stop,
// the letters in either case) stands for; NONE when it names no device.
DeviceName device_name_of(const char* base, uint16_t length);

}  // namespace dos
