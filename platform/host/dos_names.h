// DOS file names: the 8.3 rules, the 11-byte blank-padded form that DOS keeps
// in its directory entries, and the wildcard matching of find first and next.
//
// Names are bytes of code page 437, taken by DOS's own rule of name bytes
// (dos::is_dos_name_byte): only the ASCII letters are folded to upper
// case; bytes 128 to 255 are allowed and kept as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/names.h"
#include "dos/path_components.h"

namespace host {

// A name as DOS stores it: eight bytes of name and three of extension, each
// padded with blanks; '?' stands for any character in a pattern.
using DosName = std::array<uint8_t, dos::NAME_FIELD_SIZE>;

constexpr size_t DOS_NAME_LENGTH = dos::NAME_LENGTH;
constexpr size_t DOS_EXTENSION_LENGTH = dos::EXTENSION_LENGTH;

using Wildcards = dos::Wildcards;

// Parses one path component typed by a program into its 11-byte form, as DOS
// does (dos::cut_dos_name): letters upper-cased; a name longer than 8 or an
// extension longer than 3 cut to 8.3 without complaint; trailing blanks of
// either part taken as the padding they become; '*' filling the rest of its
// part with '?' (what follows it in that part is ignored) when wildcards are
// allowed. Gives false for an empty name, a second full stop, a blank inside
// a part, a wildcard where none is allowed, or any other byte DOS refuses.
bool parse_dos_component(std::string_view component, Wildcards wildcards, DosName& name);

// Parses a host directory entry's name: true only when it already is a valid
// 8.3 name (either case, no truncation, no blanks, no wildcards, no final full
// stop). Entries for which this fails are invisible to DOS.
bool parse_host_name(std::string_view host_name, DosName& name);

// "NAME.EXT", or "NAME" when the extension is blank; at most 12 characters.
// The entries "." and ".." come back as themselves.
std::string dos_name_text(const DosName& name);

// The 11-byte forms of the directory entries "." and "..".
DosName dot_name();
DosName dot_dot_name();

// True when name fits pattern position by position: a '?' of the pattern
// matches any byte, the blank padding included; every other byte must be
// equal. So "????????.???" (from "*.*") also matches names without extension,
// while "X???????   " (from "X*") matches only names without one.
bool dos_name_matches(const DosName& pattern, const DosName& name);

// True when the pattern holds a '?'.
bool dos_name_has_wildcards(const DosName& name);

}  // namespace host
