// Path components and the 8.3 cut.
#include "dos/path_components.h"

#include "dos/characters.h"

namespace dos {
namespace {

// Whether one part of a name, the length bytes at text, holds only bytes
// the rule takes once its trailing blanks are dropped.
bool part_is_valid(const char* text, uint16_t length, Wildcards wildcards) {
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        const bool wildcard = byte == '*' || byte == '?';
        if (wildcard ? wildcards == Wildcards::REFUSED : !is_dos_name_byte(byte)) {
            return false;
        }
    }
    return true;
}

// Fills the rest of a part's field with '?' from its first '*' on.
void expand_star(uint8_t* field, uint8_t width) {
    for (uint8_t i = 0; i < width; ++i) {
        if (field[i] == '*') {
            for (; i < width; ++i) {
                field[i] = '?';
            }
        }
    }
}

}  // namespace

bool next_path_component(const char* path, uint16_t length, uint16_t& position,
                         PathComponent& component) {
    while (position < length && is_path_separator(path[position])) {
        ++position;
    }
    if (position == length) {
        return false;
    }
    const uint16_t start = position;
    while (position < length && !is_path_separator(path[position])) {
        ++position;
    }
    component = PathComponent{path + start, static_cast<uint16_t>(position - start)};
    return true;
}

ComponentKind component_kind(const PathComponent& component) {
    const char* text = component.text;
    if (component.length == 1 && text[0] == '.') {
        return ComponentKind::DOT;
    }
    if (component.length == 2 && text[0] == '.' && text[1] == '.') {
        return ComponentKind::DOT_DOT;
    }
    return ComponentKind::NAME;
}

NameParts cut_8_3(const char* component, uint16_t length, uint8_t* field) {
    for (uint8_t i = 0; i < NAME_FIELD_SIZE; ++i) {
        field[i] = ' ';
    }
    NameParts parts{0, 0};
    uint8_t* part = field;
    uint8_t* stored = &parts.name_length;
    uint8_t width = NAME_LENGTH;
    for (uint16_t i = 0; i < length; ++i) {
        const char c = component[i];
        if (c == '.' && part == field) {  // the first full stop
            part = field + NAME_LENGTH;
            stored = &parts.extension_length;
            width = EXTENSION_LENGTH;
        } else if (*stored < width) {
            part[(*stored)++] = static_cast<uint8_t>(fold_upper(c));
        }
    }
    return parts;
}

bool cut_dos_name(const char* component, uint16_t length, Wildcards wildcards, uint8_t* field) {
    uint16_t dot = 0;
    while (dot < length && component[dot] != '.') {
        ++dot;
    }
    // No rule takes a full stop, so a second one fails in the extension.
    const uint16_t extension = dot < length ? static_cast<uint16_t>(dot + 1) : length;
    if (!part_is_valid(component, dot, wildcards) ||
        !part_is_valid(component + extension, static_cast<uint16_t>(length - extension),
                       wildcards)) {
        return false;
    }
    // Valid parts hold blanks only at their ends, where the cut's padding
    // is blank as well.
    cut_8_3(component, length, field);
    if (wildcards == Wildcards::ALLOWED) {
        expand_star(field, NAME_LENGTH);
        expand_star(field + NAME_LENGTH, EXTENSION_LENGTH);
    }
    return field[0] != ' ';
}

}  // namespace dos
