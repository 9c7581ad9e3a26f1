// Texts: NUL-terminated bytes of code page 437.
#include "runtime/script_runtime.h"

namespace {

char fold_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Bytes before the NUL, looking at no more than limit bytes; limit when the
// NUL is not among them.
uint16_t bounded_length(const char* text, uint16_t limit) {
    uint16_t length = 0;
    while (length < limit && text[length] != 0) {
        ++length;
    }
    return length;
}

}  // namespace

bool text_equal_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (fold_upper(*a) != fold_upper(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

bool text_copy(const char* source, char* destination, uint16_t capacity) {
    const uint16_t length = bounded_length(source, capacity);
    if (length >= capacity) {
        return false;  // no room for the NUL
    }
    // Forward copy: read_line copies from two bytes into scratch to scratch.
    for (uint16_t i = 0; i <= length; ++i) {
        destination[i] = source[i];
    }
    return true;
}

bool text_append(const char* source, char* destination, uint16_t capacity) {
    const uint16_t end = bounded_length(destination, capacity);
    if (end >= capacity) {
        return false;  // the destination holds no text of this capacity
    }
    const uint16_t room = static_cast<uint16_t>(capacity - end);
    const uint16_t length = bounded_length(source, room);
    if (length >= room) {
        return false;
    }
    for (uint16_t i = 0; i <= length; ++i) {
        destination[end + i] = source[i];
    }
    return true;
}

uint16_t text_length(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0 && text[length] != CHAR_CARRIAGE_RETURN) {
        ++length;
    }
    return length;
}
