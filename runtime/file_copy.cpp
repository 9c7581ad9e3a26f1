// copy_file and copy_files: one file with its date and time, and every file
// of a set to its mapped name.
//
// A file is written in the run time's own work directory COPY.$$$ beside
// the destination (dos/file_replace.h: made fresh, marked, held for the
// copy), and takes the destination's name only once it is whole and has its
// date and time: a copy cut short (a full disk, a kill) never leaves part of
// a file under that name, and what was there stays until then. An older
// file of the name moves aside into COPY.$$$ first, since DOS's rename never
// replaces a file, and is removed once the copy has the name. What a copy
// cut short left in COPY.$$$ is settled by the next copy into that
// directory: the older file goes back, the part of a copy goes. A COPY.$$$
// that is not the kit's, or that another run holds, is left alone, and
// nothing is copied. A device (CON, PRN, NUL and their other names) is
// written directly; a read-only file or a directory of the destination's
// name stays as it is, and nothing is copied.
#include "dos/file_replace.h"
#include "dos/names.h"
#include "dos/texts.h"
#include "runtime/runtime_state.h"

namespace {

// The largest block whose byte count fits in 16 bits: 65,520 bytes.
constexpr uint16_t COPY_BUFFER_PARAGRAPHS = 4095;
constexpr uint8_t ORDINARY_FILE = 0;
constexpr uint8_t EVERY_ENTRY =
    services::ATTR_HIDDEN | services::ATTR_SYSTEM | services::ATTR_DIRECTORY;
constexpr const char WORK_DIRECTORY_NAME[] = "COPY.$$$";
// The copy's name while it is written, in a work directory of its own.
constexpr const char NEW_COPY_NAME[] = "COPY.NEW";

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
bool source_is_newer(uint16_t source, const services::FileStamp& destination) {
    const services::FileStamp from = services::get_file_stamp(source);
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
    services::FileStamp stamp;
};

// Searches with directory_probe as the transfer area for the moment, so
// that the file set's find record is not touched.
Destination look_at(const char* destination) {
    Destination seen{false, 0, {0, 0, services::ERR_FILE_NOT_FOUND}};
    const services::FarPointer saved = services::get_transfer_area();
    const uint8_t* record = reinterpret_cast<const uint8_t*>(runtime_state.directory_probe);
    services::set_transfer_area(services::far_pointer_to(record));
    if (services::find_first_entry(destination, EVERY_ENTRY).ok()) {
        seen.found = true;
        seen.attribute = record[services::FIND_ATTRIBUTE];
        seen.stamp = services::FileStamp{word_at(record + services::FIND_TIME),
                                         word_at(record + services::FIND_DATE), services::ERR_NONE};
    }
    services::set_transfer_area(saved);
    return seen;
}

// The copy loop. False when a read failed or a write fell short (a full disk).
bool copy_contents(uint16_t source, uint16_t destination) {
    const uint16_t segment = runtime_state.copy_buffer_segment;
    for (;;) {
        const services::Result read =
            services::read_handle_far(source, segment, 0, runtime_state.copy_buffer_size);
        if (!read.ok()) {
            return false;
        }
        if (read.value == 0) {
            return true;
        }
        const services::Result written =
            services::write_handle_far(destination, segment, 0, read.value);
        if (!written.ok() || written.value < read.value) {
            return false;
        }
    }
}

// Gives the source's date and time to the copy, then closes it.
void stamp_and_close(uint16_t source, uint16_t copy) {
    const services::FileStamp stamp = services::get_file_stamp(source);
    if (stamp.ok()) {
        services::set_file_stamp(copy, stamp.time, stamp.date);
    }
    services::close_handle(copy);
}

// A device takes the bytes as they come.
void copy_to_device(uint16_t source, const char* destination) {
    const services::Result opened = services::open_file(destination, services::OPEN_WRITE);
    const services::Result device =
        opened.ok() ? opened : services::create_file(destination, ORDINARY_FILE);
    if (!device.ok()) {
        return;
    }
    copy_contents(source, device.value);
    stamp_and_close(source, device.value);
}

// The work directory beside the destination, held for this copy: a
// leftover of a copy cut short is settled first (an older file it had moved
// aside goes back, unless the copy had taken the name). False when there is
// none to be had: another run holds it, or the name is somebody else's.
bool claim_work_directory(const char* directory) {
    dos::WorkDirectory& work = runtime_state.copy_work;
    work = dos::WorkDirectory{runtime_state.copy_work_directory,
                              runtime_state.copy_work_a,
                              runtime_state.copy_work_b,
                              FULL_PATH_SIZE,
                              0,
                              false,
                              nullptr};
    if (!text_copy(directory, work.path, FULL_PATH_SIZE) ||
        !text_append(WORK_DIRECTORY_NAME, work.path, FULL_PATH_SIZE)) {
        return false;
    }
    const services::Result taken = dos::open_work_directory(work);
    if (taken.ok()) {
        if (!dos::put_back(work, directory)) {
            dos::release_work_directory(work);
            return false;
        }
        dos::clear_work_directory(work);
    } else if (taken.error == services::ERR_FILE_NOT_FOUND) {
        services::remove_directory(
            work.path);  // a run cut short before its mark; empty or not ours
    }
    return dos::make_work_directory(work).ok();
}

// The copy through the work directory: written there under a name of its
// own, the older file of the destination's name moved aside there, the
// copy given the name, and the older file deleted once it has it. Anything
// that fails puts the older file back.
void copy_by_renaming(uint16_t source, const char* destination, bool older_there) {
    char* directory = runtime_state.full_source;  // free once same_file is done
    if (!directory_part(destination, directory, FULL_PATH_SIZE - sizeof WORK_DIRECTORY_NAME) ||
        !claim_work_directory(directory)) {
        return;
    }
    dos::WorkDirectory& work = runtime_state.copy_work;
    const char* name = destination + dos::length_to_nul(directory);
    const services::Result made = dos::make_file(work, NEW_COPY_NAME);
    if (!made.ok()) {
        dos::clear_work_directory(work);
        return;
    }
    if (!copy_contents(source, made.value)) {
        // A short copy never takes the name.
        services::close_handle(made.value);
        dos::clear_work_directory(work);
        return;
    }
    stamp_and_close(source, made.value);
    const services::Result aside = older_there ? dos::move_aside(work, directory, name)
                                               : services::Result{0, services::ERR_NONE};
    if (aside.ok() && dos::take_name(work, NEW_COPY_NAME, destination).ok()) {
        dos::mark_for_clearing(work);
        dos::clear_work_directory(work);
        return;
    }
    // A twin of another spelling keeps the name (DOS's rename never
    // replaces it), and the older file then stays aside, listed.
    if (dos::put_back(work, directory)) {
        dos::clear_work_directory(work);
    } else {
        dos::release_work_directory(work);
    }
}

void copy_with_buffer(const char* source, const char* destination) {
    const services::Result opened = services::open_file(source, services::OPEN_READ);
    if (!opened.ok()) {
        return;
    }
    const uint16_t from = opened.value;
    if (is_console(destination)) {
        copy_contents(from, services::HANDLE_STDOUT);  // standard output stays open
        services::close_handle(from);
        return;
    }
    if (!same_file(source, destination)) {
        const Destination there = look_at(destination);
        if (there.found && (there.attribute & services::ATTR_DEVICE) != 0) {
            copy_to_device(from, destination);
        } else if (there.found &&
                   (there.attribute & (services::ATTR_READ_ONLY | services::ATTR_DIRECTORY))) {
            // A protected file, or a directory: it stays as it is.
        } else if (!there.found || runtime_state.copy_when == CopyWhen::ALWAYS ||
                   source_is_newer(from, there.stamp)) {
            copy_by_renaming(from, destination, there.found);
        }
    }
    services::close_handle(from);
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
    services::Result block = services::allocate_memory(paragraphs);
    if (!block.ok()) {
        if (block.error != services::ERR_INSUFFICIENT_MEMORY) {
            report_error(block.error);
            return;
        }
        // Take the largest block there is; an empty one could copy nothing.
        paragraphs = block.value;
        if (paragraphs == 0) {
            report_error(services::ERR_INSUFFICIENT_MEMORY);
            return;
        }
        block = services::allocate_memory(paragraphs);
        if (!block.ok()) {
            report_error(block.error);
            return;
        }
    }
    runtime_state.copy_buffer_segment = block.value;
    runtime_state.copy_buffer_size = static_cast<uint16_t>(paragraphs * 16u);

    copy_with_buffer(source, destination);

    const services::Result freed = services::free_memory(runtime_state.copy_buffer_segment);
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
