// NUL-terminated texts of code page 437 in fixed buffers: lengths, the two
// comparisons DOS makes, and copies that never write past their capacity.
//
// Part of dos/: freestanding and stateless, every buffer passed in.
#pragma once

#include <stdint.h>

namespace dos {

// Bytes before the NUL.
uint16_t length_to_nul(const char* text);

// Bytes before the first NUL or carriage return: the length of a text that
// may end as DOS ends a line, such as a command tail's text.
uint16_t length_to_line_end(const char* text);

// Bytes before the NUL, looking at no more than limit bytes; limit when the
// NUL is not among them.
uint16_t bounded_length(const char* text, uint16_t limit);

// True when a and b hold the same bytes up to their NULs.
bool equal_text(const char* a, const char* b);

// True when a and b are equal apart from the case of the letters a to z
// (fold_upper on both sides); a prefix of the other is not equal to it.
bool equal_nocase(const char* a, const char* b);

// True when text begins with prefix, the letters a to z of either in either
// case; what follows in text is not looked at.
bool starts_with_nocase(const char* text, const char* prefix);

// Copies source, NUL included, into destination, from its first byte
// forward (so source may lie inside destination, behind its start). False,
// destination untouched, when the text does not fit in capacity bytes with
// its NUL.
bool copy_text(const char* source, char* destination, uint16_t capacity);

// Copies source onto the NUL that ends destination. False, destination
// untouched, when the joined text does not fit in capacity bytes with its
// NUL, or destination holds no NUL within capacity.
bool append_text(const char* source, char* destination, uint16_t capacity);

// Copies source, NUL included, to destination[at], whatever stands there
// (the caller knows where its text ends). False, destination untouched, when
// it does not fit in capacity bytes.
bool put_text_at(const char* source, char* destination, uint16_t at, uint16_t capacity);

}  // namespace dos
