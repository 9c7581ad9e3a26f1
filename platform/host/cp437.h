// Code page 437, the PC's character set, as Unicode: what the terminal and the
// screen snapshots show for each byte of the text screen.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The Unicode character drawn for a screen byte (0 and 255 give a blank).
char16_t cp437_to_unicode(uint8_t byte);

// Appends the byte's glyph to out as UTF-8.
void append_cp437_as_utf8(std::string& out, uint8_t byte);

// The byte from 128 to 255 that stands for a typed Unicode character (é is
// 130, a no-break space 255), or -1 when code page 437 has none. Plain ASCII
// and the glyphs of the control bytes (☺, ♪) give -1: typed, those would be
// control keys.
int unicode_to_cp437(char32_t code);

}  // namespace host
