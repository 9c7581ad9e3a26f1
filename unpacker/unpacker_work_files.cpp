// The unpacker's own directory UNPACK.$$$ in the destination, and the files
// it keeps there (dos/file_replace.h): each member is written there, and
// takes its own name only once it is whole, so that a run cut short (a full
// disk, Ctrl-C, a kill) never leaves a partial file under a name that a
// later run or the application would trust. An older file of that name
// moves aside into UNPACK.$$$ first, since DOS's rename never replaces a
// file, and goes once the new file has its name.
//
// The directory is made fresh and its mark held, denying all others, for
// the whole run: a second unpacking into the same directory is refused
// while one is under way. What a run cut short left there is settled by the
// next (an older file put back, part of a member removed); a name
// UNPACK.$$$ that is not the kit's is left alone, and the run refused. When
// no directory can be made at all (the destination is as deep as DOS
// allows, the disk is full), the member is written in the destination under
// a name DOS makes up, and no older file is replaced.
//
// An installation holds the destination's EARLIER.$$$ by its mark for the
// whole of its run, and its own unpacking programs inherit that open mark
// from it: a run that finds the mark held and has not inherited it is not
// the installation's, and is refused before it changes anything.
#include "dos/file_replace.h"
#include "dos/texts.h"
#include "dos/work_mark.h"
#include "unpacker/unpacker_program.h"

namespace unpacker {

uint16_t g_output_handle;
bool g_output_open;

namespace {

char g_work_directory[OWN_PATH_CAPACITY];  // destination + UNPACK.$$$
char g_work_path_a[OWN_PATH_CAPACITY];
char g_work_path_b[OWN_PATH_CAPACITY];
dos::WorkDirectory g_work{
    g_work_directory, g_work_path_a, g_work_path_b, OWN_PATH_CAPACITY, 0, false, nullptr};

// The member's file while it is written: in the work directory under
// MADE_NAME, which no member has; without one, in the destination under
// the name DOS made up, g_made_path.
constexpr const char* MADE_NAME = WORK_DIRECTORY_NAME;
char g_made_path[OWN_PATH_CAPACITY];
bool g_made;  // it is there, not yet under the member's name

uint8_t g_find_area[services::FIND_RECORD_SIZE];

// Tries of the work directory: a leftover settled or an empty one removed
// lets the next try make it. A directory without a mark is removed only in
// the last tries: in the first it may be another run's, made a moment ago
// and about to get its mark, and two runs that each removed the other's
// would never settle.
constexpr uint8_t CLAIM_TRIES = 8;
constexpr uint8_t FIRST_REMOVAL_TRY = 5;

constexpr const char UNDER_WAY[] = ": another unpacking into this directory is under way";

// The installation's work directory in a destination.
constexpr const char INSTALLATION_DIRECTORY[] = "EARLIER.$$$";
// Reading, denying all others: refused while somebody holds the file.
constexpr auto OPEN_READ_DENY_ALL = services::OpenMode(0x10);
// The handles a parent hands on: those after the standard five.
constexpr uint16_t FIRST_INHERITED_HANDLE = 5;
constexpr uint16_t HANDLE_COUNT = 20;

[[noreturn]] void refuse(const char* why, const char* name = WORK_DIRECTORY_NAME) {
    line_start();
    line_put("  ");
    line_put(name);
    line_put(why);
    line_end();
    services::close_handle(g_archive_handle);
    fail(EXIT_WRITE_FAILED);
}

// True when a file or directory is there; its entry is then in g_find_area.
bool entry_there(const char* path) {
    services::set_transfer_area(services::far_pointer_to(g_find_area));
    return services::find_first_entry(path, services::ATTR_HIDDEN | services::ATTR_SYSTEM |
                                                services::ATTR_DIRECTORY)
        .ok();
}

// True when one of the handles this program inherited is a mark of the
// kit's: its first record, read and its file pointer put back where it was,
// is the signature. A device (whose end is at 0) is not read.
__attribute__((noinline)) bool inherited_a_mark() {
    char signature[dos::WORK_RECORD_SIZE];
    for (uint16_t handle = FIRST_INHERITED_HANDLE; handle < HANDLE_COUNT; ++handle) {
        const services::LongResult at =
            services::seek_handle(handle, 0, services::SEEK_FROM_CURRENT);
        if (handle == g_archive_handle || !at.ok()) {
            continue;
        }
        bool ours = false;
        if (services::seek_handle(handle, 0, services::SEEK_FROM_END).value >= sizeof signature) {
            services::seek_handle(handle, 0, services::SEEK_FROM_START);
            const services::Result read =
                services::read_handle(handle, signature, sizeof signature);
            ours = read.ok() && read.value == sizeof signature &&
                   dos::signature_begins_kits(signature, sizeof signature);
        }
        services::seek_handle(handle, int32_t(at.value), services::SEEK_FROM_START);
        if (ours) {
            return true;
        }
    }
    return false;
}

// Refuses the run when an installation into the destination is under way
// and this run is not one of its own. The work directory's paths serve
// here before the work directory is claimed.
void refuse_if_installation_under_way() {
    if (!dos::join_work_path(g_destination, INSTALLATION_DIRECTORY, g_work.path,
                             OWN_PATH_CAPACITY) ||
        !dos::work_mark_path(g_work)) {
        return;
    }
    const services::Result opened = services::open_file(g_work.path_a, OPEN_READ_DENY_ALL);
    if (opened.ok()) {
        services::close_handle(opened.value);
    } else if (opened.error == services::ERR_ACCESS_DENIED && !inherited_a_mark()) {
        refuse(": an installation into this directory is under way", INSTALLATION_DIRECTORY);
    }
}

// DOS calls this when Ctrl-C ends the program.
void on_ctrl_c() {
    remove_own_files();
}

}  // namespace

void claim_work_directory() {
    refuse_if_installation_under_way();
    g_work.path[0] = '\0';
    dos::append_text(g_destination, g_work.path, OWN_PATH_CAPACITY);
    dos::append_text(WORK_DIRECTORY_NAME, g_work.path, OWN_PATH_CAPACITY);
    // Whether no directory of that name is there, and none can be made; or
    // whether the last try found one without a mark, which may be another
    // run's in the moment between its making and its mark.
    bool none_to_be_had = false;
    bool unmarked = false;
    for (uint8_t tries = 0; tries < CLAIM_TRIES; ++tries) {
        if (dos::make_work_directory(g_work).ok()) {
            services::set_ctrl_c_handler(on_ctrl_c);
            return;
        }
        const services::Result taken = dos::open_work_directory(g_work);
        none_to_be_had = false;
        unmarked = taken.error == services::ERR_FILE_NOT_FOUND;
        if (taken.ok()) {
            // A leftover holds part of a member at most, or an older file
            // that a newer one was replacing: that one goes back.
            if (!dos::put_back(g_work, g_destination)) {
                dos::release_work_directory(g_work);
                refuse(": holds an older file that cannot go back");
            }
            dos::clear_work_directory(g_work);
        } else if (taken.error == services::ERR_ACCESS_DENIED) {
            refuse(UNDER_WAY);
        } else if (taken.error == services::ERR_FILE_NOT_FOUND) {
            // A run cut short before its mark left it empty; anything else stays.
            if (tries >= FIRST_REMOVAL_TRY) {
                services::remove_directory(g_work.path);
            }
        } else if (taken.error == services::ERR_PATH_NOT_FOUND && !entry_there(g_work.path)) {
            // Tried again: another run may have had it for a moment.
            none_to_be_had = true;
        } else {
            break;
        }
    }
    if (none_to_be_had) {
        services::set_ctrl_c_handler(on_ctrl_c);
        return;  // the members go into the destination itself
    }
    if (unmarked && dos::work_mark_path(g_work) && entry_there(g_work.path_a)) {
        refuse(UNDER_WAY);  // its mark came meanwhile
    }
    refuse(": in the way (not made by the unpacker)");
}

services::Result make_member_file() {
    services::Result made{0, services::ERR_NONE};
    if (g_work.held) {
        made = dos::make_file(g_work, MADE_NAME);
    } else {
        dos::copy_text(g_destination, g_made_path, OWN_PATH_CAPACITY);
        made = services::create_temporary_file(g_made_path, 0);
    }
    if (made.ok()) {
        g_made = true;
        g_output_handle = made.value;
        g_output_open = true;
    }
    return made;
}

// The older file of the member's name moves aside, unless it is read-only
// (a file the user protected stays as it is), a directory, or has a twin of
// another spelling on the host, which would keep the name.
void give_member_its_name() {
    bool moved = false;
    for (;;) {
        const services::Result renamed = g_work.held
                                             ? dos::take_name(g_work, MADE_NAME, g_member_path)
                                             : services::rename_file(g_made_path, g_member_path);
        if (renamed.ok()) {
            break;
        }
        if (renamed.error != services::ERR_ACCESS_DENIED || moved || !g_work.held ||
            !entry_there(g_member_path)) {
            member_failed("cannot give the file its name", dos_error_reason(renamed.error),
                          EXIT_WRITE_FAILED);
        }
        services::Result aside{1, services::ERR_ACCESS_DENIED};
        if ((g_find_area[services::FIND_ATTRIBUTE] &
             (services::ATTR_READ_ONLY | services::ATTR_DIRECTORY)) == 0) {
            aside = dos::move_aside(g_work, g_destination, g_entry.name);
        }
        if (!aside.ok() || aside.value != 0) {
            member_failed(
                "cannot replace the older file",
                dos_error_reason(aside.ok() ? uint16_t(services::ERR_ACCESS_DENIED) : aside.error),
                EXIT_WRITE_FAILED);
        }
        moved = true;
    }
    g_made = false;
    if (moved) {
        const services::Result gone = dos::let_go(g_work, g_entry.name);
        if (!gone.ok()) {
            // Unless the mark says so, the older file would come back.
            member_failed("write failed", dos_error_reason(gone.error), EXIT_WRITE_FAILED);
        }
    }
}

void finish_work_directory() {
    dos::clear_work_directory(g_work);
}

void remove_own_files() {
    if (g_output_open) {
        g_output_open = false;
        services::close_handle(g_output_handle);
    }
    if (g_work.held) {
        if (dos::put_back(g_work, g_destination)) {
            dos::clear_work_directory(g_work);
        } else {
            dos::release_work_directory(g_work);  // what stays aside waits, listed
        }
    } else if (g_made) {
        services::delete_file(g_made_path);
    }
    g_made = false;
}

}  // namespace unpacker
