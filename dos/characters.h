// DOS's rules for single bytes of code page 437: the upper-case fold, the
// letters and the drives they name, and the bytes a file name may hold.
//
// Part of dos/, the freestanding and stateless layer of DOS's own rules just
// above platform/services.h: no run-time state, every buffer passed in.
#pragma once

#include <stdint.h>

namespace dos {

// The byte with a to z made upper case (32 less); every other byte, those of
// 128 and above included, as it is. DOS folds names, commands and variable
// names so.
constexpr uint8_t fold_upper(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 32) : byte;
}

// fold_upper for a character of a text.
constexpr char fold_upper(char c) {
    return static_cast<char>(fold_upper(static_cast<uint8_t>(c)));
}

// True for the letters A to Z and a to z, and for no other byte.
constexpr bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What drive_of_letter gives for a byte that is not a letter.
constexpr uint8_t NO_DRIVE = 0xFF;

// The drive a letter names, 0 for A (or a) to 25 for Z; NO_DRIVE for any
// other byte.
constexpr uint8_t drive_of_letter(char c) {
    return is_letter(c) ? static_cast<uint8_t>(fold_upper(c) - 'A') : NO_DRIVE;
}

// DOS's own rule for a byte of a file or directory name: the letters, the
// digits, the punctuation ! # $ % & ' ( ) - @ ^ _ ` { } ~ and every byte of
// 128 and above, which DOS keeps in the name as it is. Blanks, wildcards,
// separators, the other punctuation and control bytes are refused.
bool is_dos_name_byte(uint8_t byte);

// The installer's rule for a directory name the user types: DOS's rule
// without the bytes of 128 and above. Stricter because DOS versions fold
// such bytes by their country's case table, or not at all, so that the
// directory made could differ from the one the installer then tests and
// copies into; and because the answer is echoed, where such a byte shows as
// the code page draws it rather than as typed.
bool is_installer_name_byte(uint8_t byte);

// The unpacker's rule for the names of its members and of the directory it
// writes into: DOS's rule without the bytes of 128 and above. Stricter
// because an archive does not say in which code page its names are (a zip
// tool may store UTF-8), so such a byte could give another file on DOS than
// the one that was packed; and because DOS versions fold such bytes each in
// their own way, so the file written might not be the one the installer
// then looks for.
bool is_unpacker_name_byte(uint8_t byte);

// DOS's control characters: Ctrl-C, the bell, the backspace and the tab of
// the console, the line feed, the carriage return that ends a line typed at
// the keyboard and a command tail, and the escape that begins a
// screen-control sequence.
constexpr char CTRL_C = 3;
constexpr char BELL = 7;
constexpr char BACKSPACE = 8;
constexpr char TAB = 9;
constexpr char LINE_FEED = 10;
constexpr char CARRIAGE_RETURN = 13;
constexpr char ESCAPE = 27;

}  // namespace dos
