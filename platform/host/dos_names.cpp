// DOS's 8.3 names and their wildcard matching.
#include "platform/host/dos_names.h"

#include "dos/characters.h"
#include "dos/path_components.h"

namespace host {

using dos::is_dos_name_byte;

bool parse_dos_component(std::string_view component, Wildcards wildcards, DosName& name) {
    // The length is passed on in 16 bits: without this test 65537 would wrap to 1 and only the
    // first byte would be parsed.
    if (component.size() > UINT16_MAX) {
        return false;  // longer than any path DOS takes
    }
    return dos::cut_dos_name(component.data(), uint16_t(component.size()), wildcards, name.data());
}

bool parse_host_name(std::string_view host_name, DosName& name) {
    // The order matters: the size test keeps the 16-bit length exact, and the plain-name test must
    // pass before the parse, which would cut an overlong name to 8.3 and so show a host file under
    // a name it does not have.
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
    // The first extension byte alone decides on the full stop: "A" padded to eight and "TXT" give
    // "A.TXT", a blank extension gives "A".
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
    // A new DosName holds no set values, and names are compared over all eleven bytes, so the
    // padding must be written.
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
        // Parsing has already turned '*' into '?', so no other byte needs a look.
        if (byte == '?') {
            return true;
        }
    }
    return false;
}

}  // namespace host
