// The components of a DOS path and the 8.3 cut of one of them: the
// separators, the steps from one component to the next, "." and "..", and
// how a component becomes the blank-padded name and extension DOS keeps,
// under the rule each reader of a path needs.
//
// Part of dos/: freestanding and stateless, every buffer passed in.
#pragma once

#include <stdint.h>

#include "dos/names.h"

namespace dos {

// DOS takes the slash as well as the backslash between a path's components.
constexpr bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

// One component of a path: its first byte and how many bytes it has, no
// separator among them.
struct PathComponent {
    const char* text;
    uint16_t length;
};

// The next component of the length bytes at path from position on, the
// separators before it skipped (a doubled one counts as one); position moves
// to the byte behind it. False, with position at length, when nothing but
// separators is left.
bool next_path_component(const char* path, uint16_t length, uint16_t& position,
                         PathComponent& component);

// What a component stands for: a name, or "." (the directory it is in) or
// ".." (the one above).
enum class ComponentKind : uint8_t { NAME, DOT, DOT_DOT };
ComponentKind component_kind(const PathComponent& component);

// The name and the extension side by side, each padded with blanks: the
// form of a directory entry and of an FCB's name field.
constexpr uint8_t NAME_FIELD_SIZE = NAME_LENGTH + EXTENSION_LENGTH;

// How many bytes of each part cut_8_3 stored in front of the padding.
struct NameParts {
    uint8_t name_length;
    uint8_t extension_length;
};

// Cuts the length bytes of one component into field (NAME_FIELD_SIZE bytes)
// as typed, the way DOS fills an FCB: the name up to the first full stop,
// the extension behind it (a second full stop and what follows it among
// them), the letters a to z made upper case, each part cut to its width
// without complaint and padded with blanks. Every other byte is kept as it
// is, blanks and wildcards included.
NameParts cut_8_3(const char* component, uint16_t length, uint8_t* field);

// Whether a name may hold the wildcards '?' and '*': a pattern to search
// with does, a name to open or make does not.
enum class Wildcards : uint8_t { REFUSED, ALLOWED };

// The cut of cut_8_3 under DOS's rule for a name to open or make, or for a
// pattern: every byte of each part is one is_dos_name_byte takes, or a
// wildcard when they are allowed, once its trailing blanks (the padding they
// become) are dropped; the bytes beyond a part's width are read under that
// rule too. '*' fills the rest of its part with '?'. False, field holding no
// name to use, for a name of no bytes or of blanks, a second full stop, a
// blank inside a part, a wildcard where none is allowed, or any other byte
// the rule refuses.
bool cut_dos_name(const char* component, uint16_t length, Wildcards wildcards, uint8_t* field);

}  // namespace dos
