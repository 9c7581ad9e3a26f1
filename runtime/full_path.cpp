// The full form of a DOS path, by which copy_file recognises a destination
// that is its own source however the two are spelt. DOS offers no service
// for it in the set the kit uses, so it is built from the current drive and
// directory the way DOS itself resolves a path.
#include "dos/characters.h"
#include "dos/names.h"
#include "dos/path_components.h"
#include "dos/texts.h"
#include "runtime/runtime_state.h"

namespace {

using dos::ComponentKind;
using dos::is_path_separator;
using dos::NAME_LENGTH;

struct FullPath {
    char* text;
    uint16_t capacity;
    uint16_t length;  // the text always starts "X:\"

    bool put(char c) {
        if (length + 1u >= capacity) {
            return false;
        }
        text[length++] = c;
        text[length] = 0;
        return true;
    }

    // Removes the last component (not the root).
    void up() {
        while (length > 3 && text[length - 1] != '\\') {
            --length;
        }
        if (length > 3) {
            --length;  // the backslash in front of it
        }
        text[length] = 0;
    }

    // Adds one component, cut to 8.3 and in upper case as typed: the full
    // stop only when an extension follows it.
    bool add(const dos::PathComponent& component) {
        const ComponentKind kind = dos::component_kind(component);
        if (kind == ComponentKind::DOT) {
            return true;
        }
        if (kind == ComponentKind::DOT_DOT) {
            up();
            return true;
        }
        if (length > 3 && !put('\\')) {
            return false;
        }
        uint8_t field[dos::NAME_FIELD_SIZE];
        const dos::NameParts parts = dos::cut_8_3(component.text, component.length, field);
        for (uint8_t i = 0; i < parts.name_length; ++i) {
            if (!put(static_cast<char>(field[i]))) {
                return false;
            }
        }
        if (parts.extension_length > 0 && !put('.')) {
            return false;
        }
        for (uint8_t i = 0; i < parts.extension_length; ++i) {
            if (!put(static_cast<char>(field[NAME_LENGTH + i]))) {
                return false;
            }
        }
        return true;
    }

    // Adds every component of a relative path.
    bool add_all(const char* path) {
        const uint16_t size = dos::length_to_nul(path);
        dos::PathComponent component;
        for (uint16_t position = 0; dos::next_path_component(path, size, position, component);) {
            if (!add(component)) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

bool full_dos_path(const char* path, char* full, uint16_t capacity) {
    if (capacity < 4 + CD_BUFFER_SIZE) {
        return false;
    }
    uint8_t drive = services::current_drive();
    if (path[0] != 0 && path[1] == ':') {
        drive = dos::drive_of_letter(path[0]);
        if (drive == dos::NO_DRIVE) {
            return false;
        }
        path += 2;
    }
    FullPath out{full, capacity, 3};
    full[0] = static_cast<char>('A' + drive);
    full[1] = ':';
    full[2] = '\\';
    full[3] = 0;
    if (!is_path_separator(path[0])) {
        // Relative: from the drive's current directory (at most 64 bytes).
        char* directory = full + 3;
        for (uint16_t i = 0; i < CD_BUFFER_SIZE; ++i) {
            directory[i] = 0;
        }
        if (!services::current_directory(static_cast<uint8_t>(drive + 1), directory).ok()) {
            return false;
        }
        directory[CD_BUFFER_SIZE - 1] = 0;
        // Take the current directory apart like any other path, so that it
        // ends up in the same form.
        char current[CD_BUFFER_SIZE];
        text_copy(directory, current, CD_BUFFER_SIZE);
        full[3] = 0;
        if (!out.add_all(current)) {
            return false;
        }
    }
    return out.add_all(path);
}
