// The environment block DOS gives a program, read through the far
// accessors of platform/services.h: a variable's value, the directories of
// PATH one after the other, and the program's own path behind the block.
//
// Part of dos/: freestanding and stateless; the walk's position is the
// caller's.
#pragma once

#include <stdint.h>

namespace dos {

// DOS keeps an environment within 32 KiB; a block that has no end before
// that is read as ending there.
constexpr uint16_t ENVIRONMENT_LIMIT = 0x8000;

struct VariableValue {
    bool found;
    uint16_t offset;  // the value's first byte; see find_variable when not found
};

// The variable called name in the block at segment, the letters a to z
// folded on both sides. Not found: offset is the block's ending empty entry,
// or 0 when the block has no end within ENVIRONMENT_LIMIT.
VariableValue find_variable(uint16_t segment, const char* name);

// One directory of a PATH value.
struct PathEntry {
    uint16_t length;  // bytes copied, before the NUL written behind them
    bool fits;        // false: the entry needed more room and was cut short
};

// True while the PATH value at cursor holds another entry: neither the
// value's end nor ENVIRONMENT_LIMIT is reached.
bool has_path_entry(uint16_t segment, uint16_t cursor);

// Copies the entry at cursor, up to the next semicolon or the value's end,
// into directory with a NUL (capacity bytes), and moves cursor past that
// semicolon. An empty entry gives length 0; the caller decides what it
// means. A semicolon at the very end leaves no entry behind it.
PathEntry next_path_entry(uint16_t segment, uint16_t& cursor, char* directory, uint16_t capacity);

// The program's own full path, which DOS writes behind the block's empty
// entry and a word of 1 or more, into out with its NUL (capacity bytes).
// False when the block has no end within its limit, the word is 0, the path
// is empty or it does not fit.
bool read_program_path(uint16_t segment, char* out, uint16_t capacity);

}  // namespace dos
