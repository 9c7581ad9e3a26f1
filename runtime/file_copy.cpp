// copy_file and copy_files: one file with its date and time, and every file
// of a set to its mapped name.
//
// A file is written under a name DOS makes up (5Ah) in the run time's own
// directory COPY.$$$ beside the destination, and takes the destination's
// name only once it is whole and has its date and time: a copy cut short (a
// full disk, a kill) never leaves part of a file under that name, and what
// was there stays until then. An older file of the name moves aside into
// COPY.$$$ first, since DOS's rename never replaces a file, and is removed
// once the copy has the name. Whatever a copy cut short left in COPY.$$$ is
// removed by the next copy into that directory. A device (CON, PRN, NUL and
// their other names) is written directly; a read-only file or a directory of
// the destination's name stays as it is, and nothing is copied.
#include "dos/names.h"
#include "runtime/script_runtime.h"

namespace {

// The largest block whose byte count fits in 16 bits: 65,520 bytes.
constexpr uint16_t COPY_BUFFER_PARAGRAPHS = 4095;
constexpr uint8_t ORDINARY_FILE = 0;
constexpr uint8_t EVERY_ENTRY = dos::ATTR_HIDDEN | dos::ATTR_SYSTEM | dos::ATTR_DIRECTORY;
constexpr const char WORK_DIRECTORY_NAME[] = "COPY.$$$";
// What 5Ah writes behind a path: a name and its NUL.
constexpr uint16_t DOS_NAME_ROOM = dos_rules::NAME_TEXT_SIZE;

bool is_console(const char* destination) {
    return destination[0] == 'C' && destination[1] == 'O' && destination[2] == 'N' &&
           destination[3] == 0;
}

uint16_t word_at(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// The source is newer when its date word is greater, or the dates are equal
// and its time word is greater. A stamp that cannot be read counts as not
// newer, which keeps the destination.
bool source_is_newer(uint16_t source, const dos::FileStamp& destination) {
    const dos::FileStamp from = dos::get_file_stamp(source);
    if (!from.ok() || !destination.ok()) {
        return false;
    }
    return from.date > destination.date ||
           (from.date == destination.date && from.time > destination.time);
}

// Both names lead to the same file: copying would empty it before reading.
bool same_file(const char* source, const char* destination) {
    return full_dos_path(source, runtime_state.full_source, FULL_PATH_SIZE) &&
           full_dos_path(destination, runtime_state.full_destination, FULL_PATH_SIZE) &&
           text_equal_nocase(runtime_state.full_source, runtime_state.full_destination);
}

// What stands under the destination's name, as a search finds it.
struct Destination {
    bool found;
    uint8_t attribute;
    dos::FileStamp stamp;
};

// Searches with directory_probe as the transfer area for the moment, so
// that the file set's find record is not touched.
Destination look_at(const char* destination) {
    Destination seen{false, 0, {0, 0, dos::ERR_FILE_NOT_FOUND}};
    const dos::FarPointer saved = dos::get_transfer_area();
    const uint8_t* record = reinterpret_cast<const uint8_t*>(runtime_state.directory_probe);
    dos::set_transfer_area(dos::far_pointer_to(record));
    if (dos::find_first_entry(destination, EVERY_ENTRY).ok()) {
        seen.found = true;
        seen.attribute = record[dos::FIND_ATTRIBUTE];
        seen.stamp = dos::FileStamp{word_at(record + dos::FIND_TIME),
                                    word_at(record + dos::FIND_DATE), dos::ERR_NONE};
    }
    dos::set_transfer_area(saved);
    return seen;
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

// Gives the source's date and time to the copy, then closes it.
void stamp_and_close(uint16_t source, uint16_t copy) {
    const dos::FileStamp stamp = dos::get_file_stamp(source);
    if (stamp.ok()) {
        dos::set_file_stamp(copy, stamp.time, stamp.date);
    }
    dos::close_handle(copy);
}

// A device takes the bytes as they come.
void copy_to_device(uint16_t source, const char* destination) {
    const dos::Result opened = dos::open_file(destination, dos::OPEN_WRITE);
    const dos::Result device = opened.ok() ? opened : dos::create_file(destination, ORDINARY_FILE);
    if (!device.ok()) {
        return;
    }
    copy_contents(source, device.value);
    stamp_and_close(source, device.value);
}

bool append(char* path, const char* text) {
    return text_append(text, path, FULL_PATH_SIZE);
}

// A new file of a name DOS makes up, in the work directory or, when that
// cannot be had, beside the destination; its path in path.
dos::Result make_own_file(const char* destination, char* path) {
    if (text_copy(runtime_state.copy_work_directory, path, FULL_PATH_SIZE - DOS_NAME_ROOM) &&
        text_append("\\", path, FULL_PATH_SIZE - DOS_NAME_ROOM)) {
        const dos::Result made = dos::create_temporary_file(path, ORDINARY_FILE);
        if (made.ok()) {
            return made;
        }
    }
    if (!directory_part(destination, path, FULL_PATH_SIZE - DOS_NAME_ROOM)) {
        return dos::Result{0, dos::ERR_PATH_NOT_FOUND};
    }
    return dos::create_temporary_file(path, ORDINARY_FILE);
}

// The whole copy takes the destination's name; older files of that name
// move aside first and go once it has it. On failure they come back and the
// copy goes.
void give_copy_its_name(const char* destination) {
    uint8_t asides = 0;
    for (;;) {
        const dos::Result renamed = dos::rename_file(runtime_state.copy_temporary, destination);
        if (renamed.ok()) {
            while (asides > 0) {
                dos::delete_file(runtime_state.copy_aside[--asides]);
            }
            return;
        }
        const Destination older = look_at(destination);
        bool moved = false;
        if (renamed.error == dos::ERR_ACCESS_DENIED && asides < COPY_ASIDE_LIMIT && older.found &&
            (older.attribute & (dos::ATTR_READ_ONLY | dos::ATTR_DIRECTORY | dos::ATTR_DEVICE)) ==
                0) {
            char* aside = runtime_state.copy_aside[asides];
            const dos::Result made = make_own_file(destination, aside);
            if (made.ok()) {
                // Only the name was wanted: DOS's rename needs it free.
                dos::close_handle(made.value);
                dos::delete_file(aside);
                moved = dos::rename_file(destination, aside).ok();
            }
        }
        if (!moved) {
            while (asides > 0) {
                dos::rename_file(runtime_state.copy_aside[--asides], destination);
            }
            dos::delete_file(runtime_state.copy_temporary);
            return;
        }
        ++asides;
    }
}

// The copy through the work directory.
void copy_by_renaming(uint16_t source, const char* destination) {
    if (!directory_part(destination, runtime_state.copy_work_directory,
                        FULL_PATH_SIZE - sizeof WORK_DIRECTORY_NAME) ||
        !append(runtime_state.copy_work_directory, WORK_DIRECTORY_NAME)) {
        return;
    }
    // What a copy cut short left there (a file another program is still
    // writing there is its own and stays).
    clear_away_dir(runtime_state.copy_work_directory);
    dos::make_directory(runtime_state.copy_work_directory);
    const dos::Result made = make_own_file(destination, runtime_state.copy_temporary);
    if (made.ok()) {
        if (copy_contents(source, made.value)) {
            stamp_and_close(source, made.value);
            give_copy_its_name(destination);
        } else {
            // A short copy never takes the name.
            dos::close_handle(made.value);
            dos::delete_file(runtime_state.copy_temporary);
        }
    }
    dos::remove_directory(runtime_state.copy_work_directory);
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
    if (!same_file(source, destination)) {
        const Destination there = look_at(destination);
        if (there.found && (there.attribute & dos::ATTR_DEVICE) != 0) {
            copy_to_device(from, destination);
        } else if (there.found && (there.attribute & (dos::ATTR_READ_ONLY | dos::ATTR_DIRECTORY))) {
            // A protected file, or a directory: it stays as it is.
        } else if (!there.found || runtime_state.copy_when == CopyWhen::ALWAYS ||
                   source_is_newer(from, there.stamp)) {
            copy_by_renaming(from, destination);
        }
    }
    dos::close_handle(from);
}

}  // namespace

bool directory_part(const char* path, char* out, uint16_t capacity) {
    uint16_t end = 0;
    for (uint16_t i = 0; path[i] != 0; ++i) {
        if (path[i] == ':' || path[i] == '\\') {
            end = static_cast<uint16_t>(i + 1);
        }
    }
    if (end + 1u > capacity) {
        return false;
    }
    for (uint16_t i = 0; i < end; ++i) {
        out[i] = path[i];
    }
    out[end] = 0;
    return true;
}

void copy_file(const char* source, const char* destination, CopyWhen when) {
    runtime_state.copy_when = when;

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
            copy_file(runtime_state.launcher.path_buffer, runtime_state.destination_name,
                      CopyWhen::ALWAYS);
        }
    } while (find_next());
}
