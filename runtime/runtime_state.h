// What the script run time keeps for itself: its one static state record,
// the sizes of the buffers in it, and the steps its modules share. Only
// runtime/ (and the run time's own tests) include this; the scripts see
// runtime/script_runtime.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dos/command_line.h"
#include "dos/file_replace.h"
#include "dos/names.h"
#include "platform/services.h"
#include "runtime/script_runtime.h"

constexpr uint16_t INTERPRETER_PATH_SIZE = 60;
constexpr uint16_t FCB_SIZE = dos::FCB_SIZE;
constexpr uint16_t CURSOR_SEQUENCE_SIZE = 14;
constexpr uint16_t CD_BUFFER_SIZE = 64;
constexpr uint16_t DESTINATION_NAME_SIZE = 64;
constexpr uint16_t DIRECTORY_PROBE_SIZE = 128;
constexpr uint16_t FULL_PATH_SIZE = 128;  // a path's full form, for copy_file's identity test

// How echo_text writes: BIOS output, straight to the screen with the run
// time's own escape interpreter, or DOS output, through standard output so
// that a redirection takes it. Every value but BIOS is DOS output, NOT_SAVED
// among them: the saved mode before any save, which a restore brings back.
enum class OutputMode : uint8_t { NOT_SAVED = 0, BIOS = 1, DOS = 2 };

// Where the file-set iteration and the launcher keep their paths; also the
// interpreter's tail record (count byte first).
struct LauncherState {
    services::ExecBlock exec_block;  // its first field is environment_segment
    uint8_t fcb1[FCB_SIZE];
    uint8_t fcb2[FCB_SIZE];
    char path_buffer[PATH_BUFFER_SIZE];
    char interpreter_path[INTERPRETER_PATH_SIZE];
    uint16_t path_value_offset;  // PATH's value in the environment segment
    uint16_t path_cursor;        // next PATH entry, as an offset there
    const char* command;
    char* tail_record;  // count byte, then the text ended by a carriage return
};

// The run time's single state record.
struct RuntimeState {
    uint16_t errorlevel;

    // The find record overlies the count byte and the first 42 bytes of
    // command_tail, as DOS's default transfer area overlies a command line.
    union {
        uint8_t find_record[services::FIND_RECORD_SIZE];
        struct __attribute__((packed)) {
            uint8_t command_tail_count;
            char command_tail[SCRIPT_STRING_SIZE];
        } tail;
    } dta;

    // read_line lays DOS's 130-byte line-input record over scratch and the
    // two bytes behind it.
    char scratch[SCRIPT_STRING_SIZE];
    uint8_t scratch_spill[2];

    uint8_t colour_attribute;
    OutputMode output_mode;
    OutputMode saved_output_mode;
    uint16_t escape_params[2];
    uint8_t escape_next_slot;
    char cursor_sequence[CURSOR_SEQUENCE_SIZE];

    LauncherState launcher;

    uint16_t name_position;  // in path_buffer: where found names are written

    uint8_t cd_drive;
    char cd_text[3 + CD_BUFFER_SIZE];  // letter, colon, backslash, directory

    char destination_name[DESTINATION_NAME_SIZE];
    char directory_probe[DIRECTORY_PROBE_SIZE];
    services::FarPointer saved_transfer_address;
    uint16_t copy_buffer_segment;
    uint16_t copy_buffer_size;
    CopyWhen copy_when;  // of the copy_file under way

    // copy_file's identity test: the full forms of its source and destination.
    char full_source[FULL_PATH_SIZE];
    char full_destination[FULL_PATH_SIZE];

    // copy_file's work directory beside the destination, held while the copy
    // is written and takes its name, and its buffers (see file_copy.cpp).
    char copy_work_directory[FULL_PATH_SIZE];
    char copy_work_a[FULL_PATH_SIZE];
    char copy_work_b[FULL_PATH_SIZE];
    dos::WorkDirectory copy_work;

    // clear_away_dir and set_aside_files: the file being dealt with, and its
    // pattern's directory.
    char move_source[FULL_PATH_SIZE];
    char move_target[FULL_PATH_SIZE];

    // The work directory in use and its buffers (see file_moves.cpp).
    dos::WorkDirectory work;
    char work_path[FULL_PATH_SIZE];
    char work_path_a[FULL_PATH_SIZE];
    char work_path_b[FULL_PATH_SIZE];
    char set_aside_name[dos::NAME_TEXT_SIZE];
    uint16_t set_aside_error;
};

extern RuntimeState runtime_state;

// ---- Steps the run time's own modules share --------------------------------

// Whether find_first may take a pattern that matches nothing for a directory
// and walk that directory's files instead.
enum class DirectoryRetry : uint8_t { ALLOWED, NONE };

// find_first with the directory retry allowed or not; find_first itself is
// find_first_matching(pattern, DirectoryRetry::ALLOWED).
bool find_first_matching(const char* pattern, DirectoryRetry retry);

// map_destination_name that tells whether the mapped name fitted in
// destination_name (false: destination_name is empty and must not be used).
bool try_map_destination_name(const char* destination, const char* source);

// The directory part of path, up to and including its last colon or
// backslash ("" for a bare name), into out (capacity bytes); false when it
// does not fit.
bool directory_part(const char* path, char* out, uint16_t capacity);
