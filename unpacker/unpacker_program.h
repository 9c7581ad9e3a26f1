// What the unpacker's rooms share: its flow (unpacker_main.cpp), the checks
// of its names (unpacker_names.cpp), its work and aside files
// (unpacker_work_files.cpp), its messages (unpacker_messages.cpp) and the
// reading of its own file (unpacker_archive_file.cpp). Here are the exit
// codes, where things are, the member being read, and the routines that
// compose and send the lines it writes.
#pragma once

#include "dos/error_texts.h"
#include "dos/texts.h"
#include "platform/services.h"
#include "unpacker/zip_reader.h"

namespace unpacker {

using dos::dos_error_reason;
using unpacker::ZipEntry;

// Every path that stops before the archive's last member ends with one of
// the codes above 0, with no part of a member left on the disk.
enum ExitCode : uint8_t {
    EXIT_OK = 0,            // every member unpacked
    EXIT_DAMAGED = 1,       // damaged or unsupported archive (CRC, size, deflate data, headers)
    EXIT_BAD_ARGUMENT = 2,  // not a drive or a directory ending in a backslash
    EXIT_WRITE_FAILED = 3,  // a file not created or written (disk full, no such directory,
                            // UNPACK.$$$ in the way or held by another unpacking)
    EXIT_REFUSED_NAME = 4,  // a member's name not a plain 8.3 name, or two members of one name
    EXIT_NO_ARCHIVE = 5,    // the program cannot open its own file
    EXIT_READ_FAILED = 6,   // its own file could not be read to its end (a disk error)
};

constexpr uint16_t PATH_CAPACITY = 128;
// A path in the work directory: the destination, UNPACK.$$$, a name.
constexpr uint16_t OWN_PATH_CAPACITY = PATH_CAPACITY + 2 * DOS_NAME_CAPACITY + 1;

// The unpacker's own directory in the destination; no member may have its
// name, which also names the member's file while it is written there.
inline constexpr char WORK_DIRECTORY_NAME[] = "UNPACK.$$$";
static_assert(sizeof WORK_DIRECTORY_NAME <= DOS_NAME_CAPACITY, "an 8.3 name");

extern char g_program_path[PATH_CAPACITY];  // this program's own file, from the environment
extern uint16_t g_archive_handle;
extern uint32_t g_archive_position;  // where the handle's file pointer stands
extern uint32_t g_archive_size;
extern ZipArchive g_archive;
extern ZipEntry g_entry;  // the member being read

extern char g_destination[PATH_CAPACITY];  // the argument: "", "B:" or a path ending in '\'
extern char g_member_path[PATH_CAPACITY + DOS_NAME_CAPACITY];  // destination + member name

// The line being composed for the screen; line_put drops what does not fit.
extern uint16_t g_line_length;

inline void line_start() {
    g_line_length = 0;
}

void line_put(const char* text);
// Sends the composed line and a line break.
void line_end();

[[noreturn]] inline void fail(ExitCode code) {
    services::terminate(code);
}

// The last component of the program's path, for messages about the archive.
const char* program_name();
// The member's line, with the figure percent when it is not negative.
void show_member_line(int16_t percent);

// Takes the read-ahead block from DOS (unpacker_archive_file.cpp).
void start_read_ahead();
// Reads count bytes of this program's file at offset; the archive reader's.
bool read_archive_at(void*, uint32_t offset, uint8_t* buffer, uint16_t count);

// The argument, into g_destination; ends the run when it is no destination
// (unpacker_names.cpp).
void read_destination();
// Refuses the whole archive on the first member that cannot be unpacked,
// before anything is written, and rewinds it.
void check_directory();

// The work directory, held for the run, a leftover settled first; ends the
// run when it is somebody else's or another run holds it
// (unpacker_work_files.cpp).
void claim_work_directory();
// The member's new file, open for writing; its handle is g_output_handle.
services::Result make_member_file();
// The whole member, closed, takes its name; an older file of it gives way.
void give_member_its_name();
// Everything whole: the work directory goes.
void finish_work_directory();
// Takes away what this run made, and puts back what it moved aside; the
// failures and the Ctrl-C handler call it.
void remove_own_files();

extern uint16_t g_output_handle;
extern bool g_output_open;

// Ends the line of the member that failed, removes what it wrote and says why.
[[noreturn]] void member_failed(const char* what, const char* why, ExitCode code);
// Ends the run where the archive cannot be walked any further.
[[noreturn]] void walk_failed(unpacker::ZipStatus status);

}  // namespace unpacker
