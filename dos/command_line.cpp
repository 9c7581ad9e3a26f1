// Tail records and file control blocks.
#include "dos/command_line.h"

#include "dos/characters.h"
#include "dos/names.h"
#include "dos/path_components.h"

namespace dos {
namespace {

// The cut fills the name and the extension as one field.
static_assert(FCB_EXTENSION == FCB_NAME + NAME_LENGTH);

bool ends_arguments(char c) {
    return c == CARRIAGE_RETURN || c == 0;
}

bool is_break(char c, ArgumentBreak breaks) {
    return c == ' ' || (breaks == ArgumentBreak::BLANK_OR_TAB && c == '\t');
}

void clear_fcb(uint8_t* fcb) {
    for (uint16_t i = 0; i < FCB_SIZE; ++i) {
        fcb[i] = 0;
    }
    for (uint16_t i = 0; i < NAME_LENGTH + EXTENSION_LENGTH; ++i) {
        fcb[FCB_NAME + i] = ' ';
    }
}

// The length of the argument at p: up to a break or the end of the
// arguments.
uint16_t argument_length(const char* p, ArgumentBreak breaks) {
    uint16_t length = 0;
    while (!ends_arguments(p[length]) && !is_break(p[length], breaks)) {
        ++length;
    }
    return length;
}

}  // namespace

bool build_tail_record(const char* text, uint16_t length, uint8_t* record) {
    if (length > TAIL_TEXT_MAX) {
        return false;
    }
    for (uint16_t i = 0; i < length; ++i) {
        if (text[i] == CARRIAGE_RETURN) {
            return false;
        }
    }
    record[0] = static_cast<uint8_t>(length);
    for (uint16_t i = 0; i < length; ++i) {
        record[1 + i] = static_cast<uint8_t>(text[i]);
    }
    record[1 + length] = CARRIAGE_RETURN;
    return true;
}

uint8_t seal_tail_in_place(char* text, uint16_t limit) {
    uint16_t count = 0;
    while (count < limit && !ends_arguments(text[count])) {
        ++count;
    }
    while (count > 0 && text[count - 1] == ' ') {
        text[count - 1] = CARRIAGE_RETURN;
        --count;
    }
    text[-1] = static_cast<char>(count);
    return static_cast<uint8_t>(count);
}

void fill_fcbs(const char* arguments, ArgumentBreak breaks, uint8_t* fcb1, uint8_t* fcb2) {
    uint8_t* const blocks[2] = {fcb1, fcb2};
    clear_fcb(fcb1);
    clear_fcb(fcb2);
    const char* p = arguments;
    for (uint8_t* fcb : blocks) {
        while (is_break(*p, breaks)) {
            ++p;
        }
        if (ends_arguments(*p)) {
            return;
        }
        if (p[1] == ':') {
            fcb[FCB_DRIVE] = static_cast<uint8_t>(fold_upper(static_cast<uint8_t>(*p)) - 64);
            p += 2;
        }
        const uint16_t length = argument_length(p, breaks);
        cut_8_3(p, length, fcb + FCB_NAME);
        p += length;
        if (!is_break(*p, breaks)) {
            return;
        }
    }
}

}  // namespace dos
