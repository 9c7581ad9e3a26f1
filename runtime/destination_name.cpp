// map_destination_name: the destination path of one source file, from a
// destination pattern that may hold wildcards or name a directory.
#include "runtime/runtime_state.h"

namespace {

constexpr uint8_t DIRECTORIES_TOO = services::ATTR_DIRECTORY;
constexpr const char ALL_FILES_BEHIND[] = "\\*.*";

// Writes into destination_name with its capacity checked; once a byte did
// not fit, nothing more is written and the mapping has failed.
struct NameWriter {
    uint16_t at = 0;
    bool overflow = false;

    void put(char c) {
        if (at + 1u >= DESTINATION_NAME_SIZE) {  // keep room for the NUL
            overflow = true;
            return;
        }
        runtime_state.destination_name[at++] = c;
    }
};

bool has_wildcard(const char* text) {
    for (; *text != 0; ++text) {
        if (*text == '*' || *text == '?') {
            return true;
        }
    }
    return false;
}

// When the destination names an existing directory, gives the directory
// with "\*.*" behind it (in directory_probe); otherwise the destination itself.
// Gives nullptr when that text would not fit.
const char* directory_completed(const char* destination) {
    if (has_wildcard(destination)) {
        return destination;
    }
    runtime_state.saved_transfer_address = services::get_transfer_area();
    services::set_transfer_area(services::far_pointer_to(runtime_state.directory_probe));
    const bool directory =
        services::find_first_entry(destination, DIRECTORIES_TOO).ok() &&
        (static_cast<uint8_t>(runtime_state.directory_probe[services::FIND_ATTRIBUTE]) &
         services::ATTR_DIRECTORY) != 0;
    const char* pattern = destination;
    if (directory) {
        if (!text_copy(destination, runtime_state.directory_probe, DIRECTORY_PROBE_SIZE) ||
            !text_append(ALL_FILES_BEHIND, runtime_state.directory_probe, DIRECTORY_PROBE_SIZE)) {
            pattern = nullptr;
        } else {
            pattern = runtime_state.directory_probe;
        }
    }
    services::set_transfer_area(runtime_state.saved_transfer_address);
    return pattern;
}

}  // namespace

bool try_map_destination_name(const char* destination, const char* source) {
    runtime_state.destination_name[0] = 0;
    const char* pattern = directory_completed(destination);
    if (pattern == nullptr) {
        return false;
    }

    const char* source_name = source;
    for (const char* p = source; *p != 0; ++p) {
        if (*p == ':' || *p == '\\') {
            source_name = p + 1;
        }
    }
    const char* position = source_name;
    NameWriter out;

    const char* cursor = pattern;
    bool extension_phase = false;
    for (; *cursor != 0 && !extension_phase; ++cursor) {
        const char c = *cursor;
        if (c == ':' || c == '\\') {
            out.put(c);
            position = source_name;
        } else if (c == '?') {
            if (*position == 0 || *position == '.') {
                out.put(' ');
            } else {
                out.put(*position++);
            }
        } else if (c == '*' || c == '.') {
            if (c == '*') {
                while (*position != 0 && *position != '.') {
                    out.put(*position++);
                }
            }
            out.put('.');
            while (*position != 0 && *position != '.') {
                ++position;
            }
            if (*position == '.') {
                ++position;
            }
            extension_phase = true;
        } else {
            out.put(c);
            if (*position != '.' && *position != 0) {
                ++position;
            }
        }
    }
    for (; extension_phase && *cursor != 0; ++cursor) {
        const char c = *cursor;
        if (c == '.') {
            continue;
        }
        if (c == '?') {
            if (*position == 0) {
                out.put(' ');
            } else {
                out.put(*position++);
            }
        } else if (c == '*') {
            while (*position != 0) {
                out.put(*position++);
            }
            break;
        } else {
            out.put(c);
            if (*position != 0) {
                ++position;
            }
        }
    }

    if (position == source_name) {
        for (const char* p = source_name; *p != 0; ++p) {
            out.put(*p);
        }
    }
    if (out.overflow) {
        runtime_state.destination_name[0] = 0;
        return false;
    }
    runtime_state.destination_name[out.at] = 0;
    return true;
}

void map_destination_name(const char* destination, const char* source) {
    try_map_destination_name(destination, source);
}
