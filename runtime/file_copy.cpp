// copy_file and copy_files: one file with its date and time, and every file
// of a set to its mapped name.
#include "runtime/script_runtime.h"

namespace {

// The largest block whose byte count fits in 16 bits: 65,520 bytes.
constexpr uint16_t COPY_BUFFER_PARAGRAPHS = 4095;
constexpr uint8_t ORDINARY_FILE = 0;

bool is_console(const char* destination) {
    return destination[0] == 'C' && destination[1] == 'O' && destination[2] == 'N' &&
           destination[3] == 0;
}

// The source is newer when its date word is greater, or the dates are equal
// and its time word is greater. A stamp that cannot be read counts as not
// newer, which keeps the destination.
bool source_is_newer(uint16_t source, uint16_t destination) {
    const dos::FileStamp from = dos::get_file_stamp(source);
    const dos::FileStamp to = dos::get_file_stamp(destination);
    if (!from.ok() || !to.ok()) {
        return false;
    }
    return from.date > to.date || (from.date == to.date && from.time > to.time);
}

// Both names lead to the same file: copying would empty it before reading.
bool same_file(const char* source, const char* destination) {
    return full_dos_path(source, runtime_state.full_source, FULL_PATH_SIZE) &&
           full_dos_path(destination, runtime_state.full_destination, FULL_PATH_SIZE) &&
           text_equal_nocase(runtime_state.full_source, runtime_state.full_destination);
}

// Opens (or creates) the destination for the copy. False when there is
// nothing to copy into, or nothing is to be copied.
bool open_destination(uint16_t source, const char* destination, uint16_t* handle) {
    const dos::Result opened = dos::open_file(destination, dos::OPEN_WRITE);
    if (opened.ok()) {
        if (runtime_state.only_if_newer != 0 && !source_is_newer(source, opened.value)) {
            dos::close_handle(opened.value);
            return false;
        }
        // Created again, so that no tail of a longer old file remains.
        dos::close_handle(opened.value);
    }
    const dos::Result created = dos::create_file(destination, ORDINARY_FILE);
    if (!created.ok()) {
        return false;
    }
    *handle = created.value;
    return true;
}

// The copy loop. False when a read failed or a write fell short (a full disk).
bool copy_contents(uint16_t source, uint16_t destination) {
    const uint16_t segment = runtime_state.copy_buffer_segment;
    for (;;) {
        const dos::Result read =
            dos::read_handle_far(source, segment, 0, runtime_state.copy_buffer_size);
        if (!read.ok()) {
            return false;
        }
        if (read.value == 0) {
            return true;
        }
        const dos::Result written = dos::write_handle_far(destination, segment, 0, read.value);
        if (!written.ok() || written.value < read.value) {
            return false;
        }
    }
}

void copy_with_buffer(const char* source, const char* destination) {
    const dos::Result opened = dos::open_file(source, dos::OPEN_READ);
    if (!opened.ok()) {
        return;
    }
    const uint16_t from = opened.value;
    if (is_console(destination)) {
        copy_contents(from, dos::HANDLE_STDOUT);  // standard output stays open
        dos::close_handle(from);
        return;
    }
    uint16_t to = 0;
    if (same_file(source, destination) || !open_destination(from, destination, &to)) {
        dos::close_handle(from);
        return;
    }
    if (copy_contents(from, to)) {
        const dos::FileStamp stamp = dos::get_file_stamp(from);
        if (stamp.ok()) {
            dos::set_file_stamp(to, stamp.time, stamp.date);
        }
        dos::close_handle(to);
    } else {
        // A damaged copy must not pass a later file_exists.
        dos::close_handle(to);
        dos::delete_file(destination);
    }
    dos::close_handle(from);
}

}  // namespace

void copy_file(const char* source, const char* destination, uint8_t only_if_newer) {
    runtime_state.only_if_newer = only_if_newer;

    uint16_t paragraphs = COPY_BUFFER_PARAGRAPHS;
    dos::Result block = dos::allocate_memory(paragraphs);
    if (!block.ok()) {
        if (block.error != dos::ERR_INSUFFICIENT_MEMORY) {
            report_error(block.error);
            return;
        }
        // Take the largest block there is; an empty one could copy nothing.
        paragraphs = block.value;
        if (paragraphs == 0) {
            report_error(dos::ERR_INSUFFICIENT_MEMORY);
            return;
        }
        block = dos::allocate_memory(paragraphs);
        if (!block.ok()) {
            report_error(block.error);
            return;
        }
    }
    runtime_state.copy_buffer_segment = block.value;
    runtime_state.copy_buffer_size = static_cast<uint16_t>(paragraphs * 16u);

    copy_with_buffer(source, destination);

    const dos::Result freed = dos::free_memory(runtime_state.copy_buffer_segment);
    if (!freed.ok()) {
        report_error(freed.error);
    }
}

void copy_files(const char* source_pattern, const char* destination) {
    if (!find_first(source_pattern)) {
        return;
    }
    do {
        if (try_map_destination_name(destination, runtime_state.launcher.path_buffer)) {
            copy_file(runtime_state.launcher.path_buffer, runtime_state.destination_name, 0);
        }
    } while (find_next());
}
