// The self-extracting unpacker: this program's own file is the program
// followed by a ZIP archive, whose members it writes into the directory that
// its argument names.
//
//   GRADE1              into the current directory
//   GRADE1 B:           into drive B's current directory
//   GRADE1 C:\GRADES\   into C:\GRADES (any path that ends in a backslash)
//
// It lists every member and checks names and headers before it writes
// anything; then it unpacks each member with its CRC and size checked and its
// stored date and time set. Each member is written under a name DOS makes up
// for it (5Ah) in the unpacker's own directory UNPACK.$$$ of the destination,
// and takes its own name only once it is whole, so that a run cut short (a
// full disk, Ctrl-C, a kill) never leaves a partial file under a name that a
// later run or the application would trust. An older file of that name gives
// way by moving aside into UNPACK.$$$ first, since DOS's rename never
// replaces a file: it is removed only once the new file has its name. A run
// that fails or is stopped by Ctrl-C removes what it made, one line says why,
// and the program ends with one of these exit codes:
//   0  every member unpacked
//   1  damaged or unsupported archive (CRC, size, deflate data, headers)
//   2  the argument is not a drive or a directory ending in a backslash
//   3  a file could not be created or written (disk full, no such directory)
//   4  a member's name is not a plain 8.3 name, or two members have one name
//   5  the program cannot open its own file
//   6  the program's own file could not be read to its end (a disk error)
// Every path that stops before the archive's last member ends with one of
// the codes above 0, with no part of a member left on the disk.
#include "dos/characters.h"
#include "dos/command_line.h"
#include "dos/environment.h"
#include "dos/file_replace.h"
#include "unpacker/unpacker_program.h"

namespace unpacker {

char program_path[PATH_CAPACITY];  // this program's own file, from the environment
uint16_t archive_handle;
ZipEntry entry;

}  // namespace unpacker

using namespace unpacker;

namespace {

using dos::append_text;
using dos::length_to_nul;

// Members at least this large show a figure that counts up while they unpack.
constexpr uint32_t PROGRESS_THRESHOLD = 65536;

// ---- Where things are -------------------------------------------------------

char destination[PATH_CAPACITY];  // the argument: "", "B:" or a path ending in '\'
uint16_t destination_length;
char member_path[PATH_CAPACITY + unpacker::DOS_NAME_CAPACITY];  // destination + member name

// ---- The unpacker's own directory in the destination -------------------------
//
// UNPACK.$$$ is the kit's only when it carries the kit's mark (the run that
// makes it writes one, dos/file_replace.h); then everything in it belongs
// to some run of an unpacker. A run first removes what earlier runs left
// there (the files of a run still going are held by it, and DOS refuses to
// remove them), and removes the directory when it ends unless another run
// still has files in it. A name UNPACK.$$$ without the mark is somebody
// else's: nothing in it is touched, and the run is refused. When the
// directory cannot be made (the destination is as deep as DOS allows, or a
// name DOS does not show is in the way), the files of the run go into the
// destination itself.

constexpr const char WORK_DIRECTORY_NAME[] = "UNPACK.$$$";
static_assert(sizeof WORK_DIRECTORY_NAME <= unpacker::DOS_NAME_CAPACITY, "an 8.3 name");
constexpr uint16_t OWN_PATH_CAPACITY = PATH_CAPACITY + 2 * unpacker::DOS_NAME_CAPACITY + 1;
// Older files of one name moved aside at a time: one, or one per spelling
// when the host's names differ only in case.
constexpr uint8_t ASIDE_LIMIT = 3;

char work_directory[OWN_PATH_CAPACITY];  // destination + UNPACK.$$$
uint8_t find_area[services::FIND_RECORD_SIZE];

// The member being written, and the older files of its name moved aside.
// The Ctrl-C handler and every failure clear them away (remove_own_files).
char temporary_path[OWN_PATH_CAPACITY];
bool temporary_made;
bool output_open;
char aside_paths[ASIDE_LIMIT][OWN_PATH_CAPACITY];
uint8_t asides_made;
bool member_named;  // the new file has its name: what is aside goes

// The work directory's mark is looked at, written and removed only while no
// older file is aside, so its paths take the aside paths' room.
dos::WorkDirectory work{work_directory, aside_paths[0], aside_paths[1], OWN_PATH_CAPACITY, 0,
                        false};

// The program's own full path, which DOS puts after the environment's last
// entry, its empty entry and a word holding 1.
bool find_program_path() {
    const uint16_t environment =
        services::far_read_word(services::program_segment(), dos::PSP_ENVIRONMENT);
    return dos::read_program_path(environment, program_path, PATH_CAPACITY);
}

// The unpacker's name bytes, and the full stop and backslash of a path.
bool is_path_character(char c) {
    return dos::is_unpacker_name_byte(static_cast<uint8_t>(c)) || c == '.' || c == '\\';
}

// A drive and a colon, or a path that ends in a backslash (with or without
// a drive). Wildcards and other characters DOS does not allow are refused.
bool valid_destination(const char* text, uint16_t length) {
    if (length == 2 && dos::is_letter(text[0]) && text[1] == ':') {
        return true;
    }
    if (length == 0 || text[length - 1] != '\\') {
        return false;
    }
    for (uint16_t i = 0; i < length; ++i) {
        if (i == 1 && text[1] == ':' && dos::is_letter(text[0])) {
            continue;
        }
        if (!is_path_character(text[i])) {
            return false;
        }
    }
    return true;
}

// The first argument of the command tail, into destination: the whole
// command line is read there (a 127-byte tail always fits), then its first
// word moved to the front.
void read_destination() {
    // A NUL in the tail is kept, and refused as no character of a path.
    const uint16_t length = dos::read_command_line(destination, PATH_CAPACITY);
    uint16_t i = 0;
    while (i < length && (destination[i] == ' ' || destination[i] == '\t')) {
        ++i;
    }
    destination_length = 0;
    while (i < length && destination[i] != ' ' && destination[i] != '\t') {
        destination[destination_length++] = destination[i++];  // never ahead of i
    }
    destination[destination_length] = '\0';
    if (destination_length != 0 && !valid_destination(destination, destination_length)) {
        line_start();
        line_put("Bad destination: ");
        line_put(destination);
        line_put("  (give a drive such as B: or a directory ending in \\)");
        line_end();
        fail(EXIT_BAD_ARGUMENT);
    }
}

// ---- The archive in this program's own file ----------------------------------

unpacker::ZipArchive archive;

// ---- Writing one member ------------------------------------------------------

uint16_t output_handle;
bool output_short;      // the disk took fewer bytes than it was given
uint16_t output_error;  // DOS error of a failed write
uint32_t output_written;
int16_t shown_percent;  // the figure on the screen, -1 when none is shown

bool write_output(void*, const uint8_t* data, uint16_t count) {
    services::Result written = services::write_handle(output_handle, data, count);
    if (!written.ok()) {
        output_error = written.error;
        return false;
    }
    if (written.value != count) {
        output_short = true;
        return false;
    }
    output_written += count;
    if (shown_percent >= 0) {
        uint32_t percent = entry.size >= 0x01000000u
                               ? (output_written >> 8) * 100 / (entry.size >> 8)
                               : output_written * 100 / entry.size;
        if (static_cast<int16_t>(percent) != shown_percent) {
            shown_percent = static_cast<int16_t>(percent);
            show_member_line(shown_percent);
        }
    }
    return true;
}

}  // namespace

// Takes away what this run made: the member being written, and the older
// files of its name put back (or, once the new file has the name, removed).
// Then the work directory, when no other run has files in it. Safe to call
// at any point, also from the Ctrl-C handler.
void unpacker::remove_own_files() {
    if (output_open) {
        output_open = false;
        services::close_handle(output_handle);
    }
    while (asides_made > 0) {
        --asides_made;
        if (member_named || !services::rename_file(aside_paths[asides_made], member_path).ok()) {
            services::delete_file(aside_paths[asides_made]);
        }
    }
    if (temporary_made) {
        temporary_made = false;
        services::delete_file(temporary_path);
    }
    dos::give_up_shared_work_directory(work);
}

namespace {

// DOS calls this when Ctrl-C ends the program.
void on_ctrl_c() {
    remove_own_files();
}

// A new file of a name DOS makes up, in the work directory (or, when there
// is none, in the destination), its path in path.
services::Result make_own_file(char* path) {
    path[0] = '\0';
    append_text(work_directory, path, OWN_PATH_CAPACITY);
    append_text("\\", path, OWN_PATH_CAPACITY);
    services::Result made = services::create_temporary_file(path, 0);
    if (!made.ok()) {
        path[0] = '\0';
        append_text(destination, path, OWN_PATH_CAPACITY);
        made = services::create_temporary_file(path, 0);
    }
    return made;
}

// True when a file or directory of the member's name is there; its entry
// is then in find_area.
bool older_file_there() {
    services::set_transfer_area(services::far_pointer_to(find_area));
    return services::find_first_entry(member_path, services::ATTR_HIDDEN | services::ATTR_SYSTEM |
                                                       services::ATTR_DIRECTORY)
        .ok();
}

// The older file that older_file_there found moves aside, under a name of
// its own in the work directory. False, with DOS's error, when it cannot:
// it is read-only (a file the user protected stays as it is), a directory,
// or cannot be moved.
bool move_aside(uint16_t& error) {
    if ((find_area[services::FIND_ATTRIBUTE] &
         (services::ATTR_READ_ONLY | services::ATTR_DIRECTORY)) != 0) {
        error = services::ERR_ACCESS_DENIED;
        return false;
    }
    char* aside = aside_paths[asides_made];
    const services::Result made = make_own_file(aside);
    if (!made.ok()) {
        error = made.error;
        return false;
    }
    // Only the name was wanted: DOS's rename needs it free.
    services::close_handle(made.value);
    services::delete_file(aside);
    const services::Result moved = services::rename_file(member_path, aside);
    if (!moved.ok()) {
        error = moved.error;
        return false;
    }
    ++asides_made;
    return true;
}

// The whole member in temporary_path takes its name, older files of that
// name moving aside first; they are removed once it has it. Never is the
// name without a whole file but between two renames.
void give_member_its_name() {
    for (;;) {
        const services::Result renamed = services::rename_file(temporary_path, member_path);
        if (renamed.ok()) {
            break;
        }
        if (renamed.error != services::ERR_ACCESS_DENIED || asides_made == ASIDE_LIMIT ||
            !older_file_there()) {
            member_failed("cannot give the file its name", dos_error_reason(renamed.error),
                          EXIT_WRITE_FAILED);
        }
        uint16_t error = 0;
        if (!move_aside(error)) {
            member_failed("cannot replace the older file", dos_error_reason(error),
                          EXIT_WRITE_FAILED);
        }
    }
    temporary_made = false;
    member_named = true;
    while (asides_made > 0) {
        services::delete_file(aside_paths[--asides_made]);
    }
    member_named = false;
}

void unpack_member() {
    member_path[0] = '\0';
    append_text(destination, member_path, sizeof member_path);
    append_text(entry.name, member_path, sizeof member_path);

    shown_percent = entry.size >= PROGRESS_THRESHOLD ? 0 : -1;
    show_member_line(shown_percent);

    services::Result created = make_own_file(temporary_path);
    if (!created.ok()) {
        line_start();
        line_end();
        remove_own_files();
        line_start();
        line_put("  ");
        line_put(entry.name);
        line_put(": cannot create ");
        line_put(member_path);  // the name the user knows it by
        line_put(" (");
        line_put(dos_error_reason(created.error));
        line_put(")");
        line_end();
        services::close_handle(archive_handle);
        fail(EXIT_WRITE_FAILED);
    }
    output_handle = created.value;
    temporary_made = true;
    output_open = true;
    output_short = false;
    output_error = 0;
    output_written = 0;

    unpacker::ExtractOutcome outcome =
        unpacker::zip_extract(archive, entry, {write_output, nullptr});
    if (outcome.status == unpacker::EXTRACT_READ_FAILED) {
        member_failed("cannot read the archive", "read error", EXIT_READ_FAILED);
    }
    if (outcome.status == unpacker::EXTRACT_WRITE_FAILED) {
        member_failed("write failed", output_short ? "disk full" : dos_error_reason(output_error),
                      EXIT_WRITE_FAILED);
    }
    if (outcome.status != unpacker::EXTRACT_OK) {
        member_failed("damaged archive", unpacker::extract_status_text(outcome), EXIT_DAMAGED);
    }
    if (!services::set_file_stamp(output_handle, entry.dos_time, entry.dos_date).ok()) {
        member_failed("write failed", "cannot set the date", EXIT_WRITE_FAILED);
    }
    output_open = false;
    services::Result closed = services::close_handle(output_handle);
    if (!closed.ok()) {
        member_failed("write failed", dos_error_reason(closed.error), EXIT_WRITE_FAILED);
    }
    give_member_its_name();
    line_start();
    line_end();
}

// Removes what earlier runs left in the work directory, when it is the
// kit's (the files of a run still going are its own and stay). False when
// the name UNPACK.$$$ is somebody else's: a file, or a directory of files
// without the kit's mark, or a link to one.
bool remove_leftovers() {
    if (!dos::is_shared_work_directory(work)) {
        // A run cut short before its mark left it empty; anything else stays.
        services::remove_directory(work_directory);
        services::set_transfer_area(services::far_pointer_to(find_area));
        return !services::find_first_entry(work_directory, services::ATTR_HIDDEN |
                                                               services::ATTR_SYSTEM |
                                                               services::ATTR_DIRECTORY)
                    .ok();
    }
    char* leftover_path = temporary_path;  // free until the first member
    leftover_path[0] = '\0';
    append_text(work_directory, leftover_path, OWN_PATH_CAPACITY);
    const uint16_t name_at = static_cast<uint16_t>(length_to_nul(leftover_path) + 1);
    append_text("\\*.*", leftover_path, OWN_PATH_CAPACITY);
    services::set_transfer_area(services::far_pointer_to(find_area));
    bool found = services::find_first_entry(leftover_path, 0).ok();
    while (found) {
        const char* name = reinterpret_cast<const char*>(find_area + services::FIND_NAME);
        if (!dos::equal_text(name, dos::WORK_MARK_NAME)) {
            dos::put_text_at(name, leftover_path, name_at, OWN_PATH_CAPACITY);
            services::delete_file(leftover_path);
        }
        found = services::find_next_entry().ok();
    }
    dos::give_up_shared_work_directory(work);
    return true;
}

// Members whose names were seen, by a hash of the name: a bit that is
// clear proves a name new; a bit that is set is checked against the
// members before it. Archives of more than unpacker::MEMBERS_MAX members are
// refused, which keeps the check quick whatever the names. A quarter as
// many bits as members at most: the segment has no room to spare (the work
// directory's mark and the order check below took the rest), and archives
// whose names come in order, as mkdisk writes them, never walk at all.
constexpr uint16_t NAME_BITS = 1024;
uint8_t names_seen[NAME_BITS / 8];
unpacker::ZipArchive earlier;
ZipEntry earlier_entry;
// The name of the member before, and whether every name so far sorted after
// the one before it, as mkdisk writes them: a name that sorts after all the
// earlier ones is none of them, so such an archive needs no walk at all,
// however many members share a bit.
char previous_name[unpacker::DOS_NAME_CAPACITY];
bool names_ascending = true;

// True when a sorts after b, byte by byte (a prefix before the longer text).
bool sorts_after(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const uint8_t left = static_cast<uint8_t>(*a);
        const uint8_t right = static_cast<uint8_t>(*b);
        if (left != right) {
            return left > right;
        }
        if (left == 0) {
            return false;
        }
    }
}

uint16_t name_hash(const char* name) {
    uint16_t hash = 5381;
    for (; *name != '\0'; ++name) {
        hash = static_cast<uint16_t>(hash * 33 + static_cast<uint8_t>(*name));
    }
    return static_cast<uint16_t>(hash % NAME_BITS);
}

// Sets taken when a member before the one just read (the index-th) has its
// name. Names are compared in DOS's upper-case form, so that two that differ
// only in case, which would land in one file, count as one. Gives the status
// of the walk over the earlier members: a read that fails there fails the
// run as any other.
unpacker::ZipStatus check_name_taken(uint16_t index, bool& taken) {
    taken = false;
    const uint16_t hash = name_hash(entry.name);
    const uint8_t bit = static_cast<uint8_t>(1u << (hash % 8));
    const bool bit_was_clear = (names_seen[hash / 8] & bit) == 0;
    names_seen[hash / 8] |= bit;
    names_ascending = names_ascending && (index == 0 || sorts_after(entry.name, previous_name));
    dos::copy_text(entry.name, previous_name, sizeof previous_name);
    if (bit_was_clear || names_ascending) {
        return unpacker::ZIP_OK;
    }
    earlier = archive;
    unpacker::zip_rewind(earlier);
    for (uint16_t i = 0; i < index; ++i) {
        const unpacker::ZipStatus status = unpacker::zip_next_entry(earlier, earlier_entry);
        if (status != unpacker::ZIP_OK) {
            return status;
        }
        if (dos::equal_text(earlier_entry.name, entry.name)) {
            taken = true;
            return unpacker::ZIP_OK;
        }
    }
    return unpacker::ZIP_OK;
}

// Refuses the whole archive on the first member that cannot be unpacked, before
// anything is written.
void check_directory() {
    static_assert(unpacker::MEMBERS_MAX == 4096, "the message names the figure");
    if (archive.entry_count > unpacker::MEMBERS_MAX) {
        line_start();
        line_put("  ");
        line_put(program_name());
        line_put(": unsupported archive (more than 4096 members)");
        line_end();
        services::close_handle(archive_handle);
        fail(EXIT_DAMAGED);
    }
    for (uint8_t& byte : names_seen) {
        byte = 0;
    }
    names_ascending = true;
    for (uint16_t index = 0;; ++index) {
        unpacker::ZipStatus status = unpacker::zip_next_entry(archive, entry);
        if (status == unpacker::ZIP_END) {
            break;
        }
        if (status == unpacker::ZIP_OK && dos::equal_text(entry.name, WORK_DIRECTORY_NAME)) {
            // Its own unpacking works in a directory of that name.
            status = unpacker::ZIP_BAD_NAME;
        }
        bool duplicate = false;
        if (status == unpacker::ZIP_OK) {
            status = check_name_taken(index, duplicate);
        }
        if (status != unpacker::ZIP_OK) {
            walk_failed(status);
        }
        if (!duplicate) {
            continue;
        }
        line_start();
        line_put("  ");
        line_put(entry.shown_name);
        line_put(": refused (a second member of that name)");
        line_end();
        services::close_handle(archive_handle);
        fail(EXIT_REFUSED_NAME);
    }
    unpacker::zip_rewind(archive);
}

}  // namespace

void program_main() {
    read_destination();
    work_directory[0] = '\0';
    append_text(destination, work_directory, sizeof work_directory);
    append_text(WORK_DIRECTORY_NAME, work_directory, sizeof work_directory);
    // A leftover holds part of a member at most, or an older file that a
    // newer one had replaced: nothing that was to be kept.
    if (!remove_leftovers()) {
        line_start();
        line_put("  ");
        line_put(WORK_DIRECTORY_NAME);
        line_put(": in the way (not made by the unpacker)");
        line_end();
        fail(EXIT_WRITE_FAILED);
    }
    if (!find_program_path()) {
        line_start();
        line_put("Cannot find this program's own file");
        line_end();
        fail(EXIT_NO_ARCHIVE);
    }
    services::Result opened = services::open_file(program_path, services::OPEN_READ);
    services::LongResult size{0, 1};
    if (opened.ok()) {
        archive_handle = opened.value;
        size = services::seek_handle(archive_handle, 0, services::SEEK_FROM_END);
    }
    if (!opened.ok() || !size.ok()) {
        line_start();
        line_put("Cannot open ");
        line_put(program_path);
        line_put(" (");
        line_put(dos_error_reason(opened.ok() ? size.error : opened.error));
        line_put(")");
        line_end();
        fail(EXIT_NO_ARCHIVE);
    }
    archive_position = size.value;
    archive_size = size.value;
    start_read_ahead();

    unpacker::ZipStatus status =
        unpacker::zip_open(archive, unpacker::ArchiveFile{read_archive_at, nullptr, size.value});
    if (status != unpacker::ZIP_OK) {
        walk_failed(status);
    }
    check_directory();
    // One made by a run still going will do.
    if (services::make_directory(work_directory).ok()) {
        dos::mark_shared_work_directory(work);
    }
    services::set_ctrl_c_handler(on_ctrl_c);
    // The second walk reads what the first checked, but a disk can still
    // fail it: only its end is a success.
    for (;;) {
        status = unpacker::zip_next_entry(archive, entry);
        if (status == unpacker::ZIP_END) {
            break;
        }
        if (status != unpacker::ZIP_OK) {
            walk_failed(status);
        }
        unpack_member();
    }
    dos::give_up_shared_work_directory(work);
    services::close_handle(archive_handle);
    services::terminate(EXIT_OK);
}
