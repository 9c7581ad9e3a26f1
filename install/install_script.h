// The installer's script: its variables, its screens and the checks of its
// answers. Each screen is one function whose statements are run-time
// operations, in the order the user sees their effect.
//
// Freestanding, on runtime/script_runtime.h alone.
#pragma once

#include "runtime/script_runtime.h"

// ---- Variables: the answers exactly as typed -------------------------------

extern ScriptString choice;
extern ScriptString install_drive;
extern ScriptString floppy_drive;
extern ScriptString hard_drive;
extern ScriptString directory;
extern ScriptString destination_path;  // hard_drive, "\" and directory
// What an unpacking program that failed last showed, for the error screen.
extern ScriptString unpacking_reason;

// ---- Forms and variants of the shared screens ------------------------------

enum class TitleForm : uint8_t { MENU, PLAIN };

// The floppy a procedure installs to: it names the sized title block, the
// quit prompt and the floppy drive question.
enum class FloppySize : uint8_t { K360, K720 };

// The two-disk procedure asks for the install disk under the menu title; the
// hard-disk and one-disk procedures under the plain title.
enum class InstallDiskVariant : uint8_t { TWO_DISK, HARD_DISK_AND_ONE_DISK };

// ---- Shared screens ---------------------------------------------------------

// clear_screen and the five title lines, menu or plain form.
void title_block(TitleForm form);

// clear_screen and the five title lines, sized form ("360K" or "720K").
void title_block(FloppySize size);

// Fills install_drive with a drive answer (a letter and a colon); any other
// answer rings the bell and asks again.
void install_disk_question(InstallDiskVariant variant);

// Q or q ends the program; every other key returns.
void quit_prompt(FloppySize size);

// command_tail := a blank and a carriage return, the installer's only
// argument text. Called immediately before each run_command, since a file
// search reuses that storage.
void set_command_tail();

// The bell: the answer just typed is refused.
void ring_bell();

// scratch := first followed by second (and third). False, with scratch
// empty, when the joined text would not fit: nothing is ever cut.
bool join(const char* first, const char* second, const char* third = "");

// Echoes first, second and third as one line. A line too long for scratch is
// echoed piece by piece, so that the same characters reach the screen.
void echo_joined_line(const char* first, const char* second, const char* third = "");

// Makes a drive answer (a letter and a colon) the current drive. False when
// the drive is still not current afterwards (no such drive): a procedure
// that went on would copy and unpack onto whatever drive was current.
bool switch_to_drive(const char* drive);

// After an unpacking program ran: true when it ended with result 0 and the
// file it was to deliver is in the current directory. A non-zero result (a
// failure code, or a child ended by Ctrl-C) says a later member may be
// missing although the tested one arrived; a command interpreter may give 0
// for a name it could not run, which the file test catches. After a
// non-zero result, what the program showed last (the row above the cursor)
// is kept in unpacking_reason for the error screen.
bool unpacked(const char* delivered_file);

// ---- Menu and procedures ----------------------------------------------------

[[noreturn]] void main_menu();
[[noreturn]] void hard_disk_installation();
[[noreturn]] void one_disk_installation();
[[noreturn]] void two_disk_installation();

// ---- Outcome screens: each switches back to the install drive and ends -----

[[noreturn]] void error_directory_screen();
[[noreturn]] void error_copy_screen();
[[noreturn]] void done_screen();

// ---- Answer checks ----------------------------------------------------------

// True for exactly a letter (A to Z, either case) followed by a colon: the
// only drive answer that may be run as a drive switch or put before a name.
bool is_drive_answer(const char* answer);

enum class DirectoryAnswer : uint8_t {
    USABLE,              // plain names separated by single backslashes
    TRAILING_BACKSLASH,  // usable but for one backslash at its end
    REFUSED,             // anything else: it must not be used at all
};

// Judges a directory answer: one or more DOS names (up to eight characters,
// an optional full stop and up to three more) separated by backslashes, with
// no drive, no leading backslash, no "." or "..", no blank and no wildcard,
// short enough that every path the procedure builds from it fits the run
// time's 64-byte path buffer.
DirectoryAnswer judge_directory_answer(const char* drive, const char* answer);
