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
// stored date and time set. Each member is written under a temporary name
// (UNPACK.$$$ in the destination) and takes its own name only once it is
// whole, so that a run cut short (a full disk, Ctrl-C) never leaves a partial
// file under a name that a later run or the application would trust. A
// member that fails is deleted again, one line says why, and the program ends
// with one of these exit codes:
//   0  every member unpacked
//   1  damaged or unsupported archive (CRC, size, deflate data, headers)
//   2  the argument is not a drive or a directory ending in a backslash
//   3  a file could not be created or written (disk full, no such directory)
//   4  a member's name is not a plain 8.3 name
//   5  the program cannot open its own file
#include "platform/services.h"
#include "unpacker/zip_reader.h"

namespace {

using unpack::ZipEntry;

enum ExitCode : uint8_t {
    EXIT_OK = 0,
    EXIT_DAMAGED = 1,
    EXIT_BAD_ARGUMENT = 2,
    EXIT_WRITE_FAILED = 3,
    EXIT_REFUSED_NAME = 4,
    EXIT_NO_ARCHIVE = 5,
};

constexpr uint16_t TAIL_OFFSET = 0x80;          // command tail in the program segment prefix
constexpr uint16_t ENVIRONMENT_POINTER = 0x2C;  // segment of the environment block
constexpr uint16_t ENVIRONMENT_LIMIT = 32768;   // the largest block DOS gives
constexpr uint16_t PATH_CAPACITY = 128;
constexpr uint16_t LINE_CAPACITY = 160;
// Members at least this large show a figure that counts up while they unpack.
constexpr uint32_t PROGRESS_THRESHOLD = 65536;

// ---- Text -------------------------------------------------------------------

// The line being composed for the screen; line_put drops what does not fit.
char line[LINE_CAPACITY];
uint16_t line_length;

void line_start() {
    line_length = 0;
}

void line_put(const char* text) {
    while (*text != '\0' && line_length < LINE_CAPACITY) {
        line[line_length++] = *text++;
    }
}

void line_put_char(char c) {
    if (line_length < LINE_CAPACITY) {
        line[line_length++] = c;
    }
}

void line_put_number(uint32_t value, uint8_t width) {
    char digits[10];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    while (width > count) {
        line_put_char(' ');
        --width;
    }
    while (count > 0) {
        line_put_char(digits[--count]);
    }
}

// Sends the composed line through DOS's standard output, which leads to the
// console below whatever it already shows.
void line_send() {
    dos::write_handle(dos::HANDLE_STDOUT, line, line_length);
    line_length = 0;
}

void line_end() {
    line_put("\r\n");
    line_send();
}

uint16_t text_length(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

// Copies text after the first length bytes of buffer; false if it does not fit.
bool text_append(char* buffer, uint16_t capacity, uint16_t length, const char* text) {
    uint16_t added = text_length(text);
    if (added >= capacity - length) {
        return false;
    }
    for (uint16_t i = 0; i <= added; ++i) {
        buffer[length + i] = text[i];
    }
    return true;
}

const char* dos_error_text(uint16_t error) {
    switch (error) {
    case dos::ERR_FILE_NOT_FOUND:
        return "file not found";
    case dos::ERR_PATH_NOT_FOUND:
        return "path not found";
    case dos::ERR_TOO_MANY_OPEN_FILES:
        return "too many open files";
    case dos::ERR_ACCESS_DENIED:
        return "access denied";
    case dos::ERR_INVALID_DRIVE:
        return "invalid drive";
    default:
        return "DOS error";
    }
}

[[noreturn]] void fail(ExitCode code) {
    dos::terminate(code);
}

// ---- Where things are -------------------------------------------------------

char program_path[PATH_CAPACITY];  // this program's own file, from the environment
char destination[PATH_CAPACITY];   // the argument: "", "B:" or a path ending in '\'
uint16_t destination_length;
char member_path[PATH_CAPACITY + unpack::DOS_NAME_CAPACITY];  // destination + member name
// Where a member is written until it is whole. A stale one from a run that
// was cut short is deleted when the program starts.
char temporary_path[PATH_CAPACITY + unpack::DOS_NAME_CAPACITY];
constexpr const char TEMPORARY_NAME[] = "UNPACK.$$$";
static_assert(sizeof TEMPORARY_NAME <= unpack::DOS_NAME_CAPACITY, "an 8.3 name");

// The program's own full path, which DOS puts after the environment's last
// entry, its empty entry and a word holding 1.
bool find_program_path() {
    uint16_t environment = dos::far_read_word(dos::program_segment(), ENVIRONMENT_POINTER);
    uint16_t offset = 0;
    while (dos::far_read_byte(environment, offset) != 0) {
        while (dos::far_read_byte(environment, offset) != 0) {
            if (++offset >= ENVIRONMENT_LIMIT) {
                return false;
            }
        }
        if (++offset >= ENVIRONMENT_LIMIT) {
            return false;
        }
    }
    ++offset;  // the empty entry
    if (offset > ENVIRONMENT_LIMIT - 2 || dos::far_read_word(environment, offset) < 1) {
        return false;
    }
    offset = static_cast<uint16_t>(offset + 2);
    for (uint16_t i = 0; i < PATH_CAPACITY; ++i) {
        if (offset + i >= ENVIRONMENT_LIMIT) {
            return false;
        }
        program_path[i] = static_cast<char>(dos::far_read_byte(environment, offset + i));
        if (program_path[i] == '\0') {
            return i > 0;
        }
    }
    return false;
}

// The last component of the program's path, for messages about the archive.
const char* program_name() {
    const char* name = program_path;
    for (const char* p = program_path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == ':') {
            name = p + 1;
        }
    }
    return name;
}

bool is_path_character(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    for (const char* p = "!#$%&'()-@^_`{}~.\\"; *p != '\0'; ++p) {
        if (c == *p) {
            return true;
        }
    }
    return false;
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A drive and a colon, or a path that ends in a backslash (with or without
// a drive). Wildcards and other characters DOS does not allow are refused.
bool valid_destination(const char* text, uint16_t length) {
    if (length == 2 && is_letter(text[0]) && text[1] == ':') {
        return true;
    }
    if (length == 0 || text[length - 1] != '\\') {
        return false;
    }
    for (uint16_t i = 0; i < length; ++i) {
        if (i == 1 && text[1] == ':' && is_letter(text[0])) {
            continue;
        }
        if (!is_path_character(text[i])) {
            return false;
        }
    }
    return true;
}

// The first argument of the command tail, into destination.
void read_destination() {
    uint16_t psp = dos::program_segment();
    uint8_t count = dos::far_read_byte(psp, TAIL_OFFSET);
    if (count > 127) {
        count = 127;
    }
    uint16_t i = 0;
    auto tail_at = [psp](uint16_t index) {
        return static_cast<char>(
            dos::far_read_byte(psp, static_cast<uint16_t>(TAIL_OFFSET + 1 + index)));
    };
    while (i < count && (tail_at(i) == ' ' || tail_at(i) == '\t')) {
        ++i;
    }
    destination_length = 0;
    while (i < count) {
        char c = tail_at(i++);
        if (c == ' ' || c == '\t' || c == '\r') {
            break;
        }
        if (destination_length < PATH_CAPACITY - 1) {  // a 127-byte tail always fits
            destination[destination_length++] = c;
        }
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

uint16_t archive_handle;
uint32_t archive_position;  // where the handle's file pointer stands
uint32_t archive_size;

// Moves the file pointer to offset, if it is not there.
bool seek_to(uint32_t offset) {
    if (offset != archive_position) {
        dos::LongResult moved =
            dos::seek_handle(archive_handle, static_cast<int32_t>(offset), dos::SEEK_FROM_START);
        if (!moved.ok() || moved.value != offset) {
            return false;
        }
        archive_position = offset;
    }
    return true;
}

// The member data is read ahead in pieces of 32 KiB into a block of DOS
// memory, and the decoder's smaller requests are copied from there: a floppy
// gives a long read in one turn of the disk or two, but loses a turn between
// every two short ones. Requests for headers are read as they come.
constexpr uint16_t STACK_PARAGRAPHS = 96;         // stack_segment()'s area
constexpr uint16_t READ_AHEAD_PARAGRAPHS = 2048;  // 32 KiB
constexpr uint16_t SMALLEST_READ_AHEAD = 1024;    // 16 KiB; with less, requests go to DOS
constexpr uint16_t LARGE_REQUEST = 1024;          // the decoder's; headers ask for less
uint16_t ahead_segment;                           // 0: no block
uint16_t ahead_capacity;                          // bytes
uint32_t ahead_start;                             // the file offset of its first byte
uint16_t ahead_length;                            // bytes it holds

// Takes the read-ahead block from DOS: 32 KiB, or the largest block there
// is when it holds at least 16 KiB (in whole sectors); none when memory is
// shorter than that. DOS frees it when the program ends.
void start_read_ahead() {
    // First the memory beyond the program's own stack goes back (DOS gives a
    // program loaded as a .COM all there is).
    const uint16_t psp = dos::program_segment();
    dos::resize_memory(psp, static_cast<uint16_t>(dos::stack_segment() + STACK_PARAGRAPHS - psp));
    uint16_t paragraphs = READ_AHEAD_PARAGRAPHS;
    dos::Result block = dos::allocate_memory(paragraphs);
    if (!block.ok() && block.error == dos::ERR_INSUFFICIENT_MEMORY &&
        block.value >= SMALLEST_READ_AHEAD) {
        paragraphs = static_cast<uint16_t>(block.value & ~31u);
        block = dos::allocate_memory(paragraphs);
    }
    if (block.ok()) {
        ahead_segment = block.value;
        ahead_capacity = static_cast<uint16_t>(paragraphs * 16u);
    }
}

bool read_archive_at(void*, uint32_t offset, uint8_t* buffer, uint16_t count) {
    for (;;) {
        const uint32_t at = offset - ahead_start;  // huge when offset is before the piece
        if (at < ahead_length && count <= ahead_length - at) {
            dos::far_read_bytes(ahead_segment, static_cast<uint16_t>(at), buffer, count);
            return true;
        }
        if (!seek_to(offset)) {
            return false;
        }
        uint32_t left = archive_size - offset;
        if (ahead_capacity == 0 || count < LARGE_REQUEST || left < count) {
            dos::Result read = dos::read_handle(archive_handle, buffer, count);
            archive_position += read.ok() ? read.value : 0;
            return read.ok() && read.value == count;
        }
        // A large request refills the piece from where it begins.
        const uint16_t piece = left < ahead_capacity ? static_cast<uint16_t>(left) : ahead_capacity;
        ahead_length = 0;
        dos::Result read = dos::read_handle_far(archive_handle, ahead_segment, 0, piece);
        if (!read.ok() || read.value != piece) {
            return false;
        }
        archive_position += piece;
        ahead_start = offset;
        ahead_length = piece;
    }
}

unpack::ZipArchive archive;
ZipEntry entry;

// ---- Writing one member ------------------------------------------------------

uint16_t output_handle;
bool output_short;      // the disk took fewer bytes than it was given
uint16_t output_error;  // DOS error of a failed write
uint32_t output_written;
int16_t shown_percent;  // the figure on the screen, -1 when none is shown

void show_member_line(int16_t percent) {
    line_start();
    line_put(entry.method == 0 ? "\r  Extracting: " : "\r  Inflating:  ");
    line_put(entry.name);
    for (uint16_t i = text_length(entry.name); i < 12; ++i) {
        line_put_char(' ');
    }
    if (percent >= 0) {
        line_put_number(static_cast<uint32_t>(percent), 5);
        line_put_char('%');
    }
    line_send();
}

bool write_output(void*, const uint8_t* data, uint16_t count) {
    dos::Result written = dos::write_handle(output_handle, data, count);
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

bool names_equal(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

enum class Written : uint8_t { NOTHING, OPEN, CLOSED };

// Ends the line of the member that failed, removes what it wrote and says why.
[[noreturn]] void member_failed(Written written, const char* what, const char* why, ExitCode code) {
    line_start();
    line_end();
    if (written == Written::OPEN) {
        dos::close_handle(output_handle);
    }
    if (written != Written::NOTHING) {
        dos::delete_file(temporary_path);
    }
    line_start();
    line_put("  ");
    line_put(entry.name);
    line_put(": ");
    line_put(what);
    if (why != nullptr) {
        line_put(" (");
        line_put(why);
        line_put(")");
    }
    line_end();
    dos::close_handle(archive_handle);
    fail(code);
}

void unpack_member() {
    member_path[0] = '\0';
    text_append(member_path, sizeof member_path, 0, destination);
    text_append(member_path, sizeof member_path, destination_length, entry.name);

    shown_percent = entry.size >= PROGRESS_THRESHOLD ? 0 : -1;
    show_member_line(shown_percent);

    dos::Result created = dos::create_file(temporary_path, 0);
    if (!created.ok()) {
        line_start();
        line_end();
        line_start();
        line_put("  ");
        line_put(entry.name);
        line_put(": cannot create ");
        line_put(member_path);  // the name the user knows it by
        line_put(" (");
        line_put(dos_error_text(created.error));
        line_put(")");
        line_end();
        dos::close_handle(archive_handle);
        fail(EXIT_WRITE_FAILED);
    }
    output_handle = created.value;
    output_short = false;
    output_error = 0;
    output_written = 0;

    unpack::ExtractOutcome outcome = unpack::zip_extract(archive, entry, {write_output, nullptr});
    if (outcome.status == unpack::EXTRACT_WRITE_FAILED) {
        member_failed(Written::OPEN, "write failed",
                      output_short ? "disk full" : dos_error_text(output_error), EXIT_WRITE_FAILED);
    }
    if (outcome.status != unpack::EXTRACT_OK) {
        member_failed(Written::OPEN, "damaged archive", unpack::extract_status_text(outcome),
                      EXIT_DAMAGED);
    }
    if (!dos::set_file_stamp(output_handle, entry.dos_time, entry.dos_date).ok()) {
        member_failed(Written::OPEN, "write failed", "cannot set the date", EXIT_WRITE_FAILED);
    }
    dos::Result closed = dos::close_handle(output_handle);
    if (!closed.ok()) {
        member_failed(Written::CLOSED, "write failed", dos_error_text(closed.error),
                      EXIT_WRITE_FAILED);
    }
    // The member is whole. Renaming does not replace a file, so an older one
    // of that name goes first; nothing is written to the screen between the
    // two, so no Ctrl-C can fall between them.
    dos::Result deleted = dos::delete_file(member_path);
    if (!deleted.ok() && deleted.error != dos::ERR_FILE_NOT_FOUND) {
        member_failed(Written::CLOSED, "cannot replace the older file",
                      dos_error_text(deleted.error), EXIT_WRITE_FAILED);
    }
    dos::Result renamed = dos::rename_file(temporary_path, member_path);
    if (!renamed.ok()) {
        member_failed(Written::CLOSED, "cannot give the file its name",
                      dos_error_text(renamed.error), EXIT_WRITE_FAILED);
    }
    line_start();
    line_end();
}

// Refuses the whole archive on the first member that cannot be unpacked, before
// anything is written.
void check_directory() {
    for (;;) {
        unpack::ZipStatus status = unpack::zip_next_entry(archive, entry);
        if (status == unpack::ZIP_END) {
            break;
        }
        if (status == unpack::ZIP_OK && names_equal(entry.name, TEMPORARY_NAME)) {
            // Its own unpacking would write over it.
            status = unpack::ZIP_BAD_NAME;
        }
        if (status == unpack::ZIP_OK) {
            continue;
        }
        line_start();
        line_put("  ");
        line_put(entry.shown_name);
        if (status == unpack::ZIP_BAD_NAME) {
            line_put(": refused (not a plain 8.3 file name)");
        } else {
            line_put(": damaged archive (");
            line_put(unpack::zip_status_text(status));
            line_put(")");
        }
        line_end();
        dos::close_handle(archive_handle);
        fail(status == unpack::ZIP_BAD_NAME ? EXIT_REFUSED_NAME : EXIT_DAMAGED);
    }
    unpack::zip_rewind(archive);
}

}  // namespace

void program_main() {
    read_destination();
    temporary_path[0] = '\0';
    text_append(temporary_path, sizeof temporary_path, 0, destination);
    text_append(temporary_path, sizeof temporary_path, destination_length, TEMPORARY_NAME);
    // A stale temporary file holds part of a member at most; what it held
    // was never given its name.
    dos::delete_file(temporary_path);
    if (!find_program_path()) {
        line_start();
        line_put("Cannot find this program's own file");
        line_end();
        fail(EXIT_NO_ARCHIVE);
    }
    dos::Result opened = dos::open_file(program_path, dos::OPEN_READ);
    dos::LongResult size{0, 1};
    if (opened.ok()) {
        archive_handle = opened.value;
        size = dos::seek_handle(archive_handle, 0, dos::SEEK_FROM_END);
    }
    if (!opened.ok() || !size.ok()) {
        line_start();
        line_put("Cannot open ");
        line_put(program_path);
        line_put(" (");
        line_put(dos_error_text(opened.ok() ? size.error : opened.error));
        line_put(")");
        line_end();
        fail(EXIT_NO_ARCHIVE);
    }
    archive_position = size.value;
    archive_size = size.value;
    start_read_ahead();

    unpack::ZipStatus status =
        unpack::zip_open(archive, unpack::ArchiveFile{read_archive_at, nullptr, size.value});
    if (status != unpack::ZIP_OK) {
        line_start();
        line_put("  ");
        line_put(program_name());
        line_put(": damaged archive (");
        line_put(unpack::zip_status_text(status));
        line_put(")");
        line_end();
        dos::close_handle(archive_handle);
        fail(EXIT_DAMAGED);
    }
    check_directory();
    while (unpack::zip_next_entry(archive, entry) == unpack::ZIP_OK) {
        unpack_member();
    }
    dos::close_handle(archive_handle);
    dos::terminate(EXIT_OK);
}
