// A program's command line as DOS hands it over: the tail record, the two
// file control blocks filled from its first two arguments, and where both
// stand in the program segment prefix.
//
// Part of dos/: freestanding and stateless, every buffer passed in.
#pragma once

#include <stdint.h>

namespace dos {

// Offsets in the program segment prefix.
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;  // word: the environment block's segment
constexpr uint16_t PSP_FCB1 = 0x5C;
constexpr uint16_t PSP_FCB2 = 0x6C;
constexpr uint16_t PSP_TAIL = 0x80;  // the tail record, to the PSP's end
// Bytes of the PSP behind the tail's count byte.
constexpr uint16_t PSP_TAIL_AREA = 127;

// A tail record: a count byte, at most 126 characters, a carriage return.
constexpr uint16_t TAIL_TEXT_MAX = 126;
constexpr uint16_t TAIL_RECORD_SIZE = TAIL_TEXT_MAX + 2;

// An unopened file control block: the drive (0 the current one, 1 for A),
// the name and the extension in upper case padded with blanks, then zeros.
constexpr uint16_t FCB_SIZE = 37;
constexpr uint16_t FCB_DRIVE = 0;
constexpr uint16_t FCB_NAME = 1;
constexpr uint16_t FCB_EXTENSION = 9;

// Writes the tail record of text's first length bytes into record
// (TAIL_RECORD_SIZE bytes): the count, the text, a carriage return. False,
// record untouched, when length passes TAIL_TEXT_MAX or the text holds a
// carriage return.
bool build_tail_record(const char* text, uint16_t length, uint8_t* record);

// Makes an argument text the tail record where it stands: counts it up to
// its first NUL or carriage return (at most limit bytes), turns the blanks at
// the end of what it counted into carriage returns, and stores the count in
// the byte in front of text, which the caller owns. Leading blanks stay.
// Gives the count.
uint8_t seal_tail_in_place(char* text, uint16_t limit);

// Reads this program's command line, the text of the tail record in its
// program segment prefix up to the carriage return, into out with a NUL:
// at most capacity - 1 bytes, and never more than the count or the PSP's
// tail area. Gives its length.
uint16_t read_command_line(char* out, uint16_t capacity);

// What separates the arguments of a command line. BLANK: the blank alone,
// every other byte (the tab among them) belonging to a name, as the run
// time's launcher and dosrun fill a child's FCBs. BLANK_OR_TAB: the tab as
// well, as the command interpreter splits its command line.
enum class ArgumentBreak : uint8_t { BLANK, BLANK_OR_TAB };

// Fills fcb1 and fcb2 (FCB_SIZE bytes each) from the first two arguments of
// an argument text ended by its carriage return or NUL. Each argument: an
// optional drive letter and colon, up to 8 name bytes to a break or a full
// stop, after the full stop up to 3 extension bytes to a break (a further
// full stop among them); the letters a to z made upper case, bytes beyond a
// field's width read and dropped, wildcards stored as they are. A block
// without an argument keeps drive 0 and blanks.
void fill_fcbs(const char* arguments, ArgumentBreak breaks, uint8_t* fcb1, uint8_t* fcb2);

}  // namespace dos
