// The file-set iteration: the full paths of the ordinary files that match a
// pattern, one after the other, in path_buffer.
#include "dos/names.h"
#include "dos/texts.h"
#include "runtime/runtime_state.h"

namespace {

constexpr const char ALL_FILES[] = "*.*";
constexpr uint8_t ORDINARY_FILES = 0;
constexpr uint16_t FOUND_NAME_LIMIT = dos::NAME_TEXT_SIZE;  // as DOS writes it, NUL included

char* path_buffer() {
    return runtime_state.launcher.path_buffer;
}

// Appends text at path_buffer[at] if it fits with its NUL.
bool append_at(uint16_t at, const char* text) {
    return dos::put_text_at(text, path_buffer(), at, PATH_BUFFER_SIZE);
}

// Writes the name DOS found behind the directory part; false when the path
// would not fit.
bool take_found_name() {
    const char* name =
        reinterpret_cast<const char*>(runtime_state.dta.find_record + services::FIND_NAME);
    const uint16_t length = dos::bounded_length(name, FOUND_NAME_LIMIT);
    const uint16_t at = runtime_state.name_position;
    if (length == FOUND_NAME_LIMIT || at + length + 1u > PATH_BUFFER_SIZE) {
        return false;
    }
    for (uint16_t i = 0; i < length; ++i) {
        path_buffer()[at + i] = name[i];
    }
    path_buffer()[at + length] = 0;
    return true;
}

void use_find_record() {
    services::set_transfer_area(services::far_pointer_to(runtime_state.dta.find_record));
}

bool search() {
    if (!services::find_first_entry(path_buffer(), ORDINARY_FILES).ok()) {
        return false;
    }
    return take_found_name();
}

}  // namespace

bool find_first_matching(const char* pattern, DirectoryRetry retry) {
    use_find_record();
    if (pattern[0] == 0 || (pattern[0] == ' ' && pattern[1] == 0)) {
        return false;
    }
    if (!text_copy(pattern, path_buffer(), PATH_BUFFER_SIZE)) {
        return false;
    }
    uint16_t end = 0;
    uint16_t name_position = 0;
    for (; path_buffer()[end] != 0; ++end) {
        if (path_buffer()[end] == ':' || path_buffer()[end] == '\\') {
            name_position = static_cast<uint16_t>(end + 1);
        }
    }
    runtime_state.name_position = name_position;
    if (path_buffer()[end - 1] == '\\' && !append_at(end, ALL_FILES)) {
        return false;
    }
    if (search()) {
        return true;
    }
    if (retry == DirectoryRetry::NONE) {
        return false;
    }

    // Nothing matched: a name part without wildcards may be a directory.
    for (uint16_t i = name_position; path_buffer()[i] != 0; ++i) {
        if (path_buffer()[i] == '*' || path_buffer()[i] == '?') {
            return false;
        }
    }
    end = name_position;
    while (path_buffer()[end] != 0) {
        ++end;
    }
    if (end + 1u + sizeof(ALL_FILES) > PATH_BUFFER_SIZE) {
        return false;
    }
    path_buffer()[end] = '\\';
    append_at(static_cast<uint16_t>(end + 1), ALL_FILES);
    runtime_state.name_position = static_cast<uint16_t>(end + 1);
    return search();
}

bool find_first(const char* pattern) {
    return find_first_matching(pattern, DirectoryRetry::ALLOWED);
}

bool find_next() {
    use_find_record();
    if (!services::find_next_entry().ok()) {
        return false;
    }
    return take_found_name();
}

bool file_exists(const char* pattern) {
    return find_first(pattern);
}
