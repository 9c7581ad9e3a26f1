// What the unpacker's flow (unpacker_main.cpp), its messages
// (unpacker_messages.cpp) and the reading of its own file
// (unpacker_archive_file.cpp) share: the exit codes, this program's own file
// and the member being read, and the routines that compose and send the
// lines it writes.
#pragma once

#include "dos/error_texts.h"
#include "dos/texts.h"
#include "platform/services.h"
#include "unpacker/zip_reader.h"

namespace unpacker {

using dos::dos_error_reason;
using unpacker::ZipEntry;

enum ExitCode : uint8_t {
    EXIT_OK = 0,
    EXIT_DAMAGED = 1,
    EXIT_BAD_ARGUMENT = 2,
    EXIT_WRITE_FAILED = 3,
    EXIT_REFUSED_NAME = 4,
    EXIT_NO_ARCHIVE = 5,
    EXIT_READ_FAILED = 6,
};

constexpr uint16_t PATH_CAPACITY = 128;

extern char program_path[PATH_CAPACITY];  // this program's own file, from the environment
extern uint16_t archive_handle;
extern uint32_t archive_position;  // where the handle's file pointer stands
extern uint32_t archive_size;
extern ZipEntry entry;  // the member being read

// The line being composed for the screen; line_put drops what does not fit.
extern uint16_t line_length;

inline void line_start() {
    line_length = 0;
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

// Takes away what this run made (unpacker_main.cpp); the failures call it.
void remove_own_files();

// Ends the line of the member that failed, removes what it wrote and says why.
[[noreturn]] void member_failed(const char* what, const char* why, ExitCode code);
// Ends the run where the archive cannot be walked any further.
[[noreturn]] void walk_failed(unpacker::ZipStatus status);

}  // namespace unpacker
