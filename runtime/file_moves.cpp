// move_files and clear_away_dir: files moved from one directory of a drive
// into another, and a directory cleared away with the files it holds. Paths
// here may be longer than the file searches' 64-byte buffer (up to 127
// bytes), and directory_probe is the transfer area for the moment, so that a
// file set being walked meanwhile is not disturbed.
#include "runtime/script_runtime.h"

namespace {

constexpr uint8_t ORDINARY_FILES = 0;
constexpr const char ALL_FILES_BEHIND[] = "\\*.*";

const char* found_name() {
    return runtime_state.directory_probe + dos::FIND_NAME;
}

bool found_read_only() {
    return (static_cast<uint8_t>(runtime_state.directory_probe[dos::FIND_ATTRIBUTE]) &
            dos::ATTR_READ_ONLY) != 0;
}

// The first match of pattern after the first `passed` ones; false when there
// is none.
bool search_past(const char* pattern, uint16_t passed) {
    if (!text_copy(pattern, runtime_state.move_source, FULL_PATH_SIZE)) {
        return false;
    }
    bool found = dos::find_first_entry(runtime_state.move_source, ORDINARY_FILES).ok();
    for (uint16_t i = 0; found && i < passed; ++i) {
        found = dos::find_next_entry().ok();
    }
    return found;
}

// out := the directory part of pattern and the name found.
bool found_path(const char* pattern, char* out) {
    return directory_part(pattern, out, FULL_PATH_SIZE) &&
           text_append(found_name(), out, FULL_PATH_SIZE);
}

// out := directory, a backslash and the name found.
bool found_path_in(const char* directory, char* out) {
    return text_copy(directory, out, FULL_PATH_SIZE) && text_append("\\", out, FULL_PATH_SIZE) &&
           text_append(found_name(), out, FULL_PATH_SIZE);
}

// Each step begins a new search, so that no directory changes under a search
// that walks it; the matches that stay where they are are passed over.
template <typename Step>
void for_each_match(const char* pattern, Step step) {
    const dos::FarPointer saved = dos::get_transfer_area();
    dos::set_transfer_area(dos::far_pointer_to(runtime_state.directory_probe));
    uint16_t staying = 0;
    while (search_past(pattern, staying)) {
        if (!step()) {
            ++staying;
        }
    }
    dos::set_transfer_area(saved);
}

}  // namespace

void move_files(const char* pattern, const char* directory, MoveOver over) {
    for_each_match(pattern, [&] {
        if (found_read_only() || !found_path(pattern, runtime_state.move_source) ||
            !found_path_in(directory, runtime_state.move_target)) {
            return false;
        }
        if (over == MoveOver::REPLACING) {
            dos::delete_file(runtime_state.move_target);  // a read-only one stays, and so does this
        }
        return dos::rename_file(runtime_state.move_source, runtime_state.move_target).ok();
    });
}

void clear_away_dir(const char* directory) {
    char* pattern = runtime_state.move_target;
    if (text_copy(directory, pattern, FULL_PATH_SIZE) &&
        text_append(ALL_FILES_BEHIND, pattern, FULL_PATH_SIZE)) {
        // Read from move_target while move_source holds the search's copy.
        for_each_match(pattern, [&] {
            return found_path(pattern, runtime_state.move_source) &&
                   dos::delete_file(runtime_state.move_source).ok();
        });
    }
    dos::remove_directory(directory);
}

void remove_dir(const char* path) {
    dos::remove_directory(path);
}
