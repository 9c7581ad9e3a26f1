// The five steps of a safe replacement, through a marked work directory.
//
// The mark is a file of 16-byte records: first the signature, then one
// record per name, written whole by one write before the step it announces.
// A record cut short by a kill is no record: the mark is read in whole
// records only, and a name that is not one plain 8.3 name is passed over.
#include "dos/file_replace.h"

#include "dos/characters.h"
#include "dos/names.h"
#include "dos/texts.h"
#include "dos/work_mark.h"

namespace dos {

namespace {

constexpr uint16_t RECORD_SIZE = WORK_RECORD_SIZE;
constexpr uint16_t RECORD_NAME = 1;  // the name and its NUL, in bytes 1 to 13
const char* const SIGNATURE = WORK_MARK_SIGNATURE;

// The kinds of record behind the signature.
constexpr char MOVED_ASIDE = 'A';
// The name still showed in its directory once its file had gone: a twin of
// another spelling, left where it is.
constexpr char TWIN_LEFT = 'T';
// A file made in the work directory: never put back, only deleted.
constexpr char MADE_HERE = 'N';
// The new file of this name has it: what was moved aside for it only goes.
constexpr char LET_GO = 'G';
// The new files are whole: from this record on, what is listed only goes.
constexpr char FOR_CLEARING = 'C';

using Record = char[RECORD_SIZE];

// True when a file (not a directory, not nothing) opens under path.
bool file_there(const char* path) {
    const services::Result opened = services::open_file(path, services::OPEN_READ);
    if (!opened.ok()) {
        return false;
    }
    services::close_handle(opened.value);
    return true;
}

services::Result write_name_record(uint16_t mark, char kind, const char* name) {
    Record record = {};
    record[0] = kind;
    if (!copy_text(name, record + RECORD_NAME, RECORD_SIZE - 3)) {
        return services::Result{0, services::ERR_INVALID_DATA};
    }
    record[RECORD_SIZE - 2] = '\r';
    record[RECORD_SIZE - 1] = '\n';
    return write_work_record(mark, record);
}

// The record at index (0 is the first behind the signature); false at the
// end of the mark, or when the record there is cut short.
bool read_record(uint16_t mark, uint16_t index, Record& record) {
    const int32_t at = int32_t(index + 1) * RECORD_SIZE;
    if (!services::seek_handle(mark, at, services::SEEK_FROM_START).ok()) {
        return false;
    }
    const services::Result read = services::read_handle(mark, record, RECORD_SIZE);
    return read.ok() && read.value == RECORD_SIZE;
}

// The name of a record, when it is one plain 8.3 name.
const char* record_name(Record& record) {
    char* name = record + RECORD_NAME;
    const uint16_t length = bounded_length(name, RECORD_SIZE - 3);
    if (length == RECORD_SIZE - 3 || !is_plain_name(name, length, is_dos_name_byte)) {
        return nullptr;
    }
    return name;
}

// True when the mark holds a record of kind for name.
bool listed(uint16_t mark, char kind, const char* name) {
    Record record;
    for (uint16_t i = 0; read_record(mark, i, record); ++i) {
        const char* listed_name = record_name(record);
        if (record[0] == kind && listed_name != nullptr && equal_nocase(listed_name, name)) {
            return true;
        }
    }
    return false;
}

bool marked_for_clearing(uint16_t mark) {
    Record record;
    for (uint16_t i = 0; read_record(mark, i, record); ++i) {
        if (record[0] == FOR_CLEARING) {
            return true;
        }
    }
    return false;
}

// Each name the mark lists as moved aside (or also as made there), in the
// order listed; step gives false to say that name could not be dealt with.
template <typename Step>
bool for_each_listed(WorkDirectory& work, bool made_too, Step step) {
    bool all = true;
    Record record;
    for (uint16_t i = 0; read_record(work.mark, i, record); ++i) {
        const char* name = record_name(record);
        const bool wanted = record[0] == MOVED_ASIDE || (made_too && record[0] == MADE_HERE);
        if (wanted && name != nullptr && !step(name)) {
            all = false;
        }
    }
    return all;
}

// A work directory is made under a name of its own, the making name, and
// takes its real name by one rename once its mark is whole: under the real
// name there is never a directory of the kit's without a whole mark, so
// one with a mark cut short, or none, is somebody else's. The making name
// is the real one with its last character '~'; out := its path.
bool making_path(const WorkDirectory& work, char* out) {
    if (!copy_text(work.path, out, work.capacity)) {
        return false;
    }
    const uint16_t length = length_to_nul(out);
    const char last = length == 0 ? '\\' : out[length - 1];
    if (last == '\\' || last == ':' || last == '.' || last == '~') {
        return false;
    }
    out[length - 1] = '~';
    return true;
}

// work.path_a := directory's mark; false when it does not fit.
bool work_mark_path_in(WorkDirectory& work, const char* directory) {
    return join_work_path(directory, WORK_MARK_NAME, work.path_a, work.capacity);
}

// What a make cut short left under the making name (work.path_b, its mark's
// path in work.path_a): its mark, whole or cut short, and nothing else goes
// with the directory. Anything more is not the kit's and stays (the work
// directory is then made under its own name). ERR_ACCESS_DENIED while
// another run is making one there, or when MARK.$$$ there is no file.
services::Result settle_unfinished_make(WorkDirectory& work) {
    const services::Result opened =
        services::open_file(work.path_a, services::OPEN_READ_WRITE_DENY_ALL);
    if (opened.ok()) {
        char bytes[RECORD_SIZE + 1];
        const services::Result read = services::read_handle(opened.value, bytes, sizeof bytes);
        services::close_handle(opened.value);
        if (read.ok() && signature_begins_kits(bytes, read.value)) {
            services::delete_file(work.path_a);
        }
    } else if (opened.error == services::ERR_ACCESS_DENIED) {
        return opened;  // held (another run is making its own), or no file
    }
    services::remove_directory(work.path_b);  // only an empty one goes
    return services::Result{0, services::ERR_NONE};
}

// Makes directory, fresh, and its whole mark, held in work.mark; leaves
// nothing behind when it fails, but for a directory whose mark another run
// took meanwhile (that run's now).
services::Result make_marked_directory(WorkDirectory& work, const char* directory) {
    if (!work_mark_path_in(work, directory)) {
        return services::Result{0, services::ERR_PATH_NOT_FOUND};
    }
    const services::Result made = services::make_directory(directory);
    if (!made.ok()) {
        return made;
    }
    // In a directory just made nothing else can stand under the mark's name.
    services::Result step = services::create_file(work.path_a, 0);
    if (!step.ok()) {
        services::remove_directory(directory);
        return step;
    }
    services::close_handle(step.value);
    step = services::open_file(work.path_a, services::OPEN_READ_WRITE_DENY_ALL);
    if (!step.ok()) {
        // Another run took the mark between its making and its opening, as
        // a leftover of a run cut short: the directory is that run's now.
        return step;
    }
    work.mark = step.value;
    step = write_work_record(work.mark, SIGNATURE);
    if (step.ok()) {
        return step;
    }
    services::close_handle(work.mark);
    services::delete_file(work.path_a);
    services::remove_directory(directory);
    return step;
}

}  // namespace

services::Result make_work_directory(WorkDirectory& work) {
    work.held = false;
    work.listed_made = nullptr;
    if (!making_path(work, work.path_b) || !work_mark_path_in(work, work.path_b)) {
        return services::Result{0, services::ERR_PATH_NOT_FOUND};
    }
    const services::Result settled = settle_unfinished_make(work);
    if (!settled.ok()) {
        return settled;
    }
    if (make_marked_directory(work, work.path_b).ok()) {
        // The mark is whole: the directory takes its name, or none at all
        // when something has it (DOS's rename never replaces).
        if (services::rename_file(work.path_b, work.path).ok()) {
            work.held = true;
            return services::Result{0, services::ERR_NONE};
        }
        services::close_handle(work.mark);
        work_mark_path_in(work, work.path_b);
        services::delete_file(work.path_a);
        services::remove_directory(work.path_b);
    }
    // Made under its own name: the name is taken (and this fails as well),
    // or the machine renames no directory (DOSBox 0.74 on a disk image). A
    // kill before its mark is whole then leaves a directory that later runs
    // refuse as not the kit's: nothing is lost, and the reason is shown.
    const services::Result made = make_marked_directory(work, work.path);
    work.held = made.ok();
    return made;
}

services::Result open_work_directory(WorkDirectory& work) {
    work.held = false;
    work.listed_made = nullptr;
    if (!work_mark_path(work)) {
        return services::Result{0, services::ERR_PATH_NOT_FOUND};
    }
    const services::Result opened =
        services::open_file(work.path_a, services::OPEN_READ_WRITE_DENY_ALL);
    if (!opened.ok()) {
        return opened;
    }
    // Under its own name a work directory of the kit's always has a whole
    // mark (see making_path): one cut short is not the kit's.
    char signature[RECORD_SIZE];
    const services::Result read = services::read_handle(opened.value, signature, RECORD_SIZE);
    const bool ours =
        read.ok() && read.value == RECORD_SIZE && signature_begins_kits(signature, RECORD_SIZE);
    if (!ours) {
        services::close_handle(opened.value);
        return services::Result{0, services::ERR_INVALID_DATA};
    }
    work.mark = opened.value;
    work.held = true;
    return opened;
}

services::Result move_aside(WorkDirectory& work, const char* from_directory, const char* name) {
    if (!work.held) {
        return services::Result{0, services::ERR_INVALID_HANDLE};
    }
    if (!join_work_path(from_directory, name, work.path_b, work.capacity) ||
        !join_work_path(work.path, name, work.path_a, work.capacity)) {
        return services::Result{0, services::ERR_PATH_NOT_FOUND};
    }
    // Whatever already has the name there is not the kit's, and listed it
    // would be put back or deleted.
    if (file_there(work.path_a)) {
        return services::Result{0, services::ERR_ACCESS_DENIED};
    }
    const services::Result listed_first = write_name_record(work.mark, MOVED_ASIDE, name);
    if (!listed_first.ok()) {
        return listed_first;
    }
    const services::Result moved = services::rename_file(work.path_b, work.path_a);
    if (!moved.ok()) {
        return moved;  // listed, but not in the work directory: nothing to put back
    }
    if (!file_there(work.path_b)) {
        return services::Result{0, services::ERR_NONE};
    }
    const services::Result twin = write_name_record(work.mark, TWIN_LEFT, name);
    return services::Result{1, twin.error};
}

services::Result make_file(WorkDirectory& work, const char* name) {
    if (!work.held) {
        return services::Result{0, services::ERR_INVALID_HANDLE};
    }
    if (!join_work_path(work.path, name, work.path_a, work.capacity)) {
        return services::Result{0, services::ERR_PATH_NOT_FOUND};
    }
    if (work.listed_made != name) {
        if (file_there(work.path_a)) {
            return services::Result{0, services::ERR_ACCESS_DENIED};  // not the kit's to list
        }
        const services::Result listed_first = write_name_record(work.mark, MADE_HERE, name);
        if (!listed_first.ok()) {
            return listed_first;
        }
        work.listed_made = name;
    }
    // Listed already: whatever has the name now is not emptied, only refused.
    const services::Result made = services::create_new_file(work.path_a, 0);
    if (made.error == services::ERR_FILE_EXISTS) {
        return services::Result{0, services::ERR_ACCESS_DENIED};
    }
    return made;
}

services::Result take_name(WorkDirectory& work, const char* made, const char* destination) {
    if (!join_work_path(work.path, made, work.path_a, work.capacity)) {
        return services::Result{0, services::ERR_PATH_NOT_FOUND};
    }
    return services::rename_file(work.path_a, destination);
}

bool put_back(WorkDirectory& work, const char* to_directory) {
    if (!work.held) {
        return false;
    }
    if (marked_for_clearing(work.mark)) {
        return true;  // nothing of it is to come back
    }
    return for_each_listed(work, false, [&](const char* name) {
        if (!join_work_path(work.path, name, work.path_a, work.capacity) ||
            !join_work_path(to_directory, name, work.path_b, work.capacity)) {
            return false;
        }
        if (!file_there(work.path_a) || listed(work.mark, LET_GO, name)) {
            return true;  // never moved, back already, or replaced for good
        }
        if (services::rename_file(work.path_a, work.path_b).ok()) {
            return true;
        }
        // A new file has the name; a twin the user had keeps it.
        if (listed(work.mark, TWIN_LEFT, name) || !file_there(work.path_b)) {
            return false;
        }
        services::delete_file(work.path_b);
        return services::rename_file(work.path_a, work.path_b).ok();
    });
}

services::Result let_go(WorkDirectory& work, const char* name) {
    if (!work.held) {
        return services::Result{0, services::ERR_INVALID_HANDLE};
    }
    const services::Result listed_first = write_name_record(work.mark, LET_GO, name);
    if (!listed_first.ok()) {
        return listed_first;
    }
    if (join_work_path(work.path, name, work.path_a, work.capacity)) {
        services::delete_file(work.path_a);
    }
    return listed_first;
}

services::Result mark_for_clearing(WorkDirectory& work) {
    if (!work.held) {
        return services::Result{0, services::ERR_INVALID_HANDLE};
    }
    Record record = {};
    record[0] = FOR_CLEARING;
    record[RECORD_SIZE - 2] = '\r';
    record[RECORD_SIZE - 1] = '\n';
    return write_work_record(work.mark, record);
}

void clear_work_directory(WorkDirectory& work) {
    if (!work.held) {
        return;
    }
    for_each_listed(work, true, [&](const char* name) {
        return join_work_path(work.path, name, work.path_a, work.capacity) &&
               services::delete_file(work.path_a).ok();
    });
    release_work_directory(work);
    if (work_mark_path(work)) {
        services::delete_file(work.path_a);
    }
    services::remove_directory(work.path);
}

void release_work_directory(WorkDirectory& work) {
    if (work.held) {
        services::close_handle(work.mark);
        work.held = false;
    }
}

}  // namespace dos
