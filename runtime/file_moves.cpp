// The work directory (files set aside into it, put back, cleared through its
// mark), and clear_away_dir, a directory cleared away with the files it
// holds. Paths here may be longer than the file searches' 64-byte buffer (up
// to 127 bytes), and directory_probe is the transfer area for the moment, so
// that a file set being walked meanwhile is not disturbed.
#include "runtime/runtime_state.h"

namespace {

constexpr uint8_t ORDINARY_FILES = 0;
constexpr uint8_t EVERY_ENTRY =
    services::ATTR_HIDDEN | services::ATTR_SYSTEM | services::ATTR_DIRECTORY;
constexpr const char ALL_FILES_BEHIND[] = "\\*.*";

const char* found_name() {
    return runtime_state.directory_probe + services::FIND_NAME;
}

bool found_read_only() {
    return (static_cast<uint8_t>(runtime_state.directory_probe[services::FIND_ATTRIBUTE]) &
            services::ATTR_READ_ONLY) != 0;
}

// The first match of pattern after the first `passed` ones; false when there
// is none.
bool search_past(const char* pattern, uint16_t passed) {
    if (!text_copy(pattern, runtime_state.move_source, FULL_PATH_SIZE)) {
        return false;
    }
    bool found = services::find_first_entry(runtime_state.move_source, ORDINARY_FILES).ok();
    for (uint16_t i = 0; found && i < passed; ++i) {
        found = services::find_next_entry().ok();
    }
    return found;
}

// out := the directory part of pattern and the name found.
bool found_path(const char* pattern, char* out) {
    return directory_part(pattern, out, FULL_PATH_SIZE) &&
           text_append(found_name(), out, FULL_PATH_SIZE);
}

// Each step begins a new search, so that no directory changes under a search
// that walks it; the matches that stay where they are are passed over.
template <typename Step>
void for_each_match(const char* pattern, Step step) {
    const services::FarPointer saved = services::get_transfer_area();
    services::set_transfer_area(services::far_pointer_to(runtime_state.directory_probe));
    uint16_t staying = 0;
    while (search_past(pattern, staying)) {
        if (!step()) {
            ++staying;
        }
    }
    services::set_transfer_area(saved);
}

dos::WorkDirectory& work_dir() {
    dos::WorkDirectory& work = runtime_state.work;
    work.path = runtime_state.work_path;
    work.path_a = runtime_state.work_path_a;
    work.path_b = runtime_state.work_path_b;
    work.capacity = FULL_PATH_SIZE;
    return work;
}

bool work_path_is(const char* path) {
    return text_copy(path, runtime_state.work_path, FULL_PATH_SIZE);
}

}  // namespace

uint16_t make_work_dir(const char* path) {
    if (work_dir_held() || !work_path_is(path)) {
        return services::ERR_ACCESS_DENIED;
    }
    return dos::make_work_directory(work_dir()).error;
}

uint16_t take_leftover_work_dir(const char* path) {
    if (work_dir_held() || !work_path_is(path)) {
        return services::ERR_ACCESS_DENIED;
    }
    return dos::open_work_directory(work_dir()).error;
}

AsideOutcome set_aside_files(const char* pattern) {
    AsideOutcome outcome = AsideOutcome::DONE;
    runtime_state.set_aside_name[0] = 0;
    runtime_state.set_aside_error = services::ERR_NONE;
    if (!work_dir_held() || !directory_part(pattern, runtime_state.move_target, FULL_PATH_SIZE)) {
        runtime_state.set_aside_error = services::ERR_PATH_NOT_FOUND;
        return AsideOutcome::FAILED;
    }
    for_each_match(pattern, [&] {
        if (outcome != AsideOutcome::DONE || found_read_only()) {
            return false;
        }
        text_copy(found_name(), runtime_state.set_aside_name, dos::NAME_TEXT_SIZE);
        const services::Result moved =
            dos::move_aside(work_dir(), runtime_state.move_target, found_name());
        if (!moved.ok()) {
            outcome = AsideOutcome::FAILED;
            runtime_state.set_aside_error = moved.error;
            return false;
        }
        if (moved.value != 0) {
            outcome = AsideOutcome::TWIN;
        }
        return true;
    });
    return outcome;
}

const char* set_aside_name() {
    return runtime_state.set_aside_name;
}

uint16_t set_aside_error() {
    return runtime_state.set_aside_error;
}

bool put_back_work_dir(const char* directory) {
    return dos::put_back(work_dir(), directory);
}

uint16_t mark_work_dir_for_clearing() {
    return dos::mark_for_clearing(work_dir()).error;
}

void clear_work_dir() {
    dos::clear_work_directory(work_dir());
}

void release_work_dir() {
    dos::release_work_directory(work_dir());
}

bool work_dir_held() {
    return runtime_state.work.held;
}

bool name_taken(const char* path) {
    const services::FarPointer saved = services::get_transfer_area();
    services::set_transfer_area(services::far_pointer_to(runtime_state.directory_probe));
    const bool found = services::find_first_entry(path, EVERY_ENTRY).ok();
    services::set_transfer_area(saved);
    return found;
}

void clear_away_dir(const char* directory) {
    char* pattern = runtime_state.move_target;
    if (text_copy(directory, pattern, FULL_PATH_SIZE) &&
        text_append(ALL_FILES_BEHIND, pattern, FULL_PATH_SIZE)) {
        // Read from move_target while move_source holds the search's copy.
        for_each_match(pattern, [&] {
            return found_path(pattern, runtime_state.move_source) &&
                   services::delete_file(runtime_state.move_source).ok();
        });
    }
    services::remove_directory(directory);
}

void remove_dir(const char* path) {
    services::remove_directory(path);
}
