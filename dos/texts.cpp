// Texts in fixed buffers.
#include "dos/texts.h"

#include "dos/characters.h"

namespace dos {

uint16_t length_to_nul(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

uint16_t length_to_line_end(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0 && text[length] != CARRIAGE_RETURN) {
        ++length;
    }
    return length;
}

uint16_t bounded_length(const char* text, uint16_t limit) {
    uint16_t length = 0;
    while (length < limit && text[length] != 0) {
        ++length;
    }
    return length;
}

bool equal_text(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a != *b) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

bool equal_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (fold_upper(*a) != fold_upper(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

bool starts_with_nocase(const char* text, const char* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        if (fold_upper(*text) != fold_upper(*prefix)) {
            return false;
        }
    }
    return true;
}

bool copy_text(const char* source, char* destination, uint16_t capacity) {
    return put_text_at(source, destination, 0, capacity);
}

bool append_text(const char* source, char* destination, uint16_t capacity) {
    const uint16_t end = bounded_length(destination, capacity);
    return end < capacity && put_text_at(source, destination, end, capacity);
}

bool put_text_at(const char* source, char* destination, uint16_t at, uint16_t capacity) {
    // Counts the text with its NUL, reading no further than the room allows.
    uint16_t size = 0;
    do {
        if (at + size >= capacity) {
            return false;
        }
    } while (source[size++] != 0);
    for (uint16_t i = 0; i < size; ++i) {
        destination[at + i] = source[i];
    }
    return true;
}

}  // namespace dos
