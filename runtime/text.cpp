// Texts: NUL-terminated bytes of code page 437. The script statements take
// their rules from dos/texts.h.
#include "dos/texts.h"
#include "runtime/runtime_state.h"

bool text_equal_nocase(const char* a, const char* b) {
    return dos::equal_nocase(a, b);
}

bool text_copy(const char* source, char* destination, uint16_t capacity) {
    // Forward: read_line copies from two bytes into scratch to scratch.
    return dos::copy_text(source, destination, capacity);
}

bool text_append(const char* source, char* destination, uint16_t capacity) {
    return dos::append_text(source, destination, capacity);
}

uint16_t text_length(const char* text) {
    return dos::length_to_line_end(text);
}
