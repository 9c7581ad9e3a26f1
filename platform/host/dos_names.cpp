// DOS's 8.3 names and their wildcard matching.
#include "platform/host/dos_names.h"

#include "dos/characters.h"

namespace host {
namespace {

using dos::fold_upper;
using dos::is_dos_name_byte;

// Fills one part (name or extension) of the 11-byte form from text. The text
// is every byte of that part; DOS reads all of them for validity but keeps
// only the first `width`.
bool fill_part(std::string_view text, Wildcards wildcards, uint8_t* out, size_t width) {
    // Trailing blanks are the padding DOS would add anyway.
    size_t length = text.size();
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    size_t written = 0;
    bool star_seen = false;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = uint8_t(text[i]);
        if (byte == '*' || byte == '?') {
            if (wildcards == Wildcards::REFUSED) {
                return false;
            }
        } else if (!is_dos_name_byte(byte)) {
            return false;
        }
        if (star_seen) {
            continue;  // after '*' the part is already full of '?'
        }
        if (byte == '*') {
            while (written < width) {
                out[written++] = '?';
            }
            star_seen = true;
            continue;
        }
        if (written < width) {
            out[written++] = fold_upper(byte);
        }
    }
    return true;
}

}  // namespace

bool parse_dos_component(std::string_view component, Wildcards wildcards, DosName& name) {
    name.fill(' ');
    const size_t dot = component.find('.');
    const std::string_view base = component.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
    if (extension.find('.') != std::string_view::npos) {
        return false;
    }
    if (!fill_part(base, wildcards, name.data(), DOS_NAME_LENGTH) ||
        !fill_part(extension, wildcards, name.data() + DOS_NAME_LENGTH, DOS_EXTENSION_LENGTH)) {
        return false;
    }
    // Blanks are only padding: one inside a part fails is_dos_name_byte above.
    return name[0] != ' ';
}

bool parse_host_name(std::string_view host_name, DosName& name) {
    return host_name.size() < dos::NAME_TEXT_SIZE &&
           dos::is_plain_name(host_name.data(), uint16_t(host_name.size()), is_dos_name_byte) &&
           parse_dos_component(host_name, Wildcards::REFUSED, name);
}

std::string dos_name_text(const DosName& name) {
    if (name == dot_name()) {
        return ".";
    }
    if (name == dot_dot_name()) {
        return "..";
    }
    std::string text;
    for (size_t i = 0; i < DOS_NAME_LENGTH && name[i] != ' '; ++i) {
        text.push_back(char(name[i]));
    }
    if (name[DOS_NAME_LENGTH] != ' ') {
        text.push_back('.');
        for (size_t i = DOS_NAME_LENGTH; i < name.size() && name[i] != ' '; ++i) {
            text.push_back(char(name[i]));
        }
    }
    return text;
}

DosName dot_name() {
    DosName name;
    name.fill(' ');
    name[0] = '.';
    return name;
}

DosName dot_dot_name() {
    DosName name = dot_name();
    name[1] = '.';
    return name;
}

bool dos_name_matches(const DosName& pattern, const DosName& name) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return false;
        }
    }
    return true;
}

bool dos_name_has_wildcards(const DosName& name) {
    for (const uint8_t byte : name) {
        if (byte == '?') {
            return true;
        }
    }
    return false;
}

}  // namespace host
