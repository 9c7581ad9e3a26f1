// The script run time's statements: every statement of the installer and of
// the tutorial preparer is one call of an operation declared here, on the
// variables and buffers named here. What the run time keeps for itself is
// runtime/runtime_state.h, which only runtime/ includes.
//
// Freestanding: no standard library, no heap, no exceptions; the machine is
// reached only through platform/services.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dos/characters.h"
#include "dos/environment.h"
#include "platform/services.h"

// A script variable: a NUL-terminated text of at most 127 characters.
constexpr uint16_t SCRIPT_STRING_SIZE = 128;
typedef char ScriptString[SCRIPT_STRING_SIZE];

// find_first and find_next write a file's path into a buffer of this size.
constexpr uint16_t PATH_BUFFER_SIZE = 64;

// Characters the scripts and the run time name.
constexpr char CHAR_BELL = dos::BELL;
constexpr char CHAR_LINE_FEED = dos::LINE_FEED;
constexpr char CHAR_CARRIAGE_RETURN = dos::CARRIAGE_RETURN;
constexpr char CHAR_ESCAPE = dos::ESCAPE;
constexpr char CHAR_BLANK_GLYPH = '\xFF';  // prints as a blank
constexpr char CHAR_DOUBLE_RULE = '\xCD';  // a double horizontal line

// Whether copy_file copies always, or only onto an existing destination
// that is older than the source (a missing destination is always made).
enum class CopyWhen : uint8_t { ALWAYS = 0, ONLY_IF_NEWER = 1 };

// The run time's own buffers, by the names the scripts use: scratch (a
// script string), command_tail (the tail record's text, its count byte in
// front) and errorlevel.
extern char* const scratch;
extern char* const command_tail;
extern uint16_t& errorlevel;

// Constant texts.
extern const char NEWLINE_TEXT[];       // line feed, carriage return
extern const char CLEAR_SCREEN_TEXT[];  // escape, "[2J"
extern const char BLANK_LINE_TEXT[];    // character 255
extern const char BELL_TEXT[];          // character 7
extern const char PAUSE_TEXT[];         // "Strike a key when ready . . ."

// ---- Core -----------------------------------------------------------------

// First statement of every script: gives spare memory back to DOS, takes the
// environment segment, makes find_record the transfer area.
void runtime_start();

// Ends the program with the low 8 bits of parse_long(text) as exit code.
[[noreturn]] void exit_with(const char* text);

// True when equal apart from the case of the letters a to z
// (dos::equal_nocase).
bool text_equal_nocase(const char* a, const char* b);

// Copies source, NUL included, into destination. Refuses (false, destination
// untouched) a text that would not fit in capacity bytes with its NUL.
bool text_copy(const char* source, char* destination, uint16_t capacity = SCRIPT_STRING_SIZE);

// Copies source onto the NUL that ends destination. Refuses (false,
// destination untouched) when the joined text would not fit in capacity.
bool text_append(const char* source, char* destination, uint16_t capacity = SCRIPT_STRING_SIZE);

// Bytes before the first NUL or carriage return
// (dos::length_to_line_end).
uint16_t text_length(const char* text);

// Signed 32-bit value of a decimal text: blanks skipped, one sign, digits
// accumulated modulo 2^32; no digit gives 0.
int32_t parse_long(const char* text);

// Writes value in decimal with its NUL; gives the position of that NUL.
char* format_long(int32_t value, char* destination);

// Digits from position as an unsigned 16-bit value (modulo 65,536); gives the
// first byte that is not a digit.
const char* parse_decimal(const char* position, uint16_t* value);

// An environment variable's value, as an offset in the environment segment:
// the value's first byte, or the block's end when not found.
using EnvValue = dos::VariableValue;

// The variable name in the program's environment block, a to z folded on
// both sides (dos::find_variable).
EnvValue env_lookup(const char* name);

// Writes "*** ERROR ***  ", DOS's message for code, and the newline text.
void report_error(uint16_t code);

// ---- Console --------------------------------------------------------------

// Writes text in the output mode. "\\65" writes the character of code 65;
// "\#" is the escape character (in BIOS output only before "["). BIOS
// output carries out the clear-screen and cursor sequences itself, DOS
// output sends them to standard output.
void echo_text(const char* text);

// echo_text of text, then of the newline text.
void echo_line(const char* text);

// Writes a line holding character 255 alone, which shows blank.
void echo_blank();

// Writes the clear-screen text: the screen cleared and the cursor home in
// BIOS output, the sequence itself in DOS output.
void clear_screen();

// Writes the sequence that puts the cursor at 1-based row and column (both
// parse_long'd); writes nothing when they do not fit its 14 bytes.
void locate(const char* row, const char* column);

// colour_attribute := the low 8 bits of parse_long(attribute), for the
// printable characters BIOS output writes from now on.
void set_colour(const char* attribute);

// output_mode := BIOS output / DOS output.
void use_bios_output();
void use_dos_output();

// Keeps output_mode in its one saved slot / puts the saved mode back.
void save_output_mode();
void restore_output_mode();

// variable := one line typed through DOS line input (127 characters at
// most, edited and echoed by DOS), then a line feed written.
void read_line(char* variable);

// errorlevel := the next key without echo: its character, or for an
// extended key its scan code times 256.
void get_key();

// variable := the screen row above the cursor, as a child program left it:
// its 80 characters without the blanks at its end, every control character
// a blank and every backslash that would begin a sequence of echo_text a
// '?', so that it echoes as it stood. Empty when the cursor is in the first
// row.
void keep_row_above_cursor(char* variable);

// Shows the pause text on a line of its own and waits for one whole key, an
// extended key's scan code included, without echo.
void pause();

// pause after a screen that asks for a disk: then a disk reset, so that
// nothing DOS kept of the disk that was in the drive before reaches the one
// put in. Called before the drive is used again.
void pause_for_disk();

// pause under a second name, for code that also sees the C library's
// pause() (the host tests): include this header with pause defined as
// pause_statement and call that.
void pause_statement();

// ---- Program launcher -----------------------------------------------------

// Runs a program (or hands the command to COMSPEC with /C), or switches the
// drive when command is a letter and a colon. arguments is command_tail: a
// blank, the arguments and a carriage return, with its count byte before it.
void run_command(const char* command, char* arguments);

// Runs a program file, never the command interpreter: command (a name
// with or without drive, directory and extension) is looked for as DOS looks
// for programs, where it leads (normally the current directory) and then in
// each directory of PATH, with .COM and then .EXE when it has no extension.
// The first program file found is started by load-and-execute directly, and
// when it cannot be started nothing else is: false, with errorlevel as it
// was. False too when no program file of that name is found anywhere, or it
// is a command file (.BAT). arguments is command_tail, as for run_command.
bool run_program(const char* command, char* arguments);

// Fills fcb1 and fcb2 from an argument text ended by a carriage return,
// only the blank separating arguments (dos::fill_fcbs).
void fill_fcbs(const char* arguments);

// ---- File sets ------------------------------------------------------------

// The first ordinary file that pattern matches, its path in path_buffer: a
// pattern ending in a backslash matches that directory's files, and one
// that names a directory (and matches nothing else) its files. False when
// there is none, or its path would not fit.
bool find_first(const char* pattern);

// The next file of the set find_first began, in path_buffer; false at the
// set's end.
bool find_next();

// True when find_first finds a file for pattern.
bool file_exists(const char* pattern);

// ---- Directory, drive, deletion and printer operations --------------------

// The printer block's two handles, FFFFh when not open.
struct OutputRedirection {
    uint16_t printer_handle;
    uint16_t saved_output_handle;
};

// Makes the directory; a refusal is not shown.
void make_dir(const char* path);

// With a path, makes it the current directory, or reports DOS's error and
// gives false. With nothing, or a drive and colon alone, shows that drive's
// current directory ("C:\GRADES") on a line of its own.
bool change_dir(const char* text);

// Deletes every ordinary file that pattern matches; a pattern that names a
// directory deletes nothing. Refusals are not shown.
void delete_files(const char* pattern);

// Opens PRN and leads standard output to it, the old standard output kept;
// when either step fails, standard output stays where it was.
OutputRedirection redirect_output_to_printer();

// Writes every file that pattern matches, unchanged, to standard output.
void type_files(const char* pattern);

// Leads standard output back where it was before the printer block and
// closes the block's handles.
void restore_output(OutputRedirection redirection);

// ---- The work directory: files set aside while new ones are made -----------
//
// One work directory of the kit's own at a time (dos/file_replace.h): made
// fresh, or a leftover taken back by its mark, held from then until it is
// cleared or let go. While it is held, no other run can take it.

// Makes path, a directory of the kit's own, fresh, and holds it. 0, or the
// DOS error (ERR_DISK_FULL when its mark found no room).
uint16_t make_work_dir(const char* path);

// Takes hold of the work directory a run cut short left at path. 0; or
// ERR_FILE_NOT_FOUND or ERR_PATH_NOT_FOUND when there is none (or no mark
// in it), ERR_ACCESS_DENIED when another run holds it, ERR_INVALID_DATA
// when what has that name is not the kit's.
uint16_t take_leftover_work_dir(const char* path);

enum class AsideOutcome : uint8_t { DONE, FAILED, TWIN };

// Moves each ordinary file that matches pattern into the work directory,
// under its own name, listed in its mark first. Read-only, hidden and
// system files stay where they are, as delete_files leaves them. Stops at
// the first file that cannot go (FAILED), or that leaves a file of the same
// name in another spelling behind it (TWIN); set_aside_name and
// set_aside_error then tell which and why. Nothing is shown.
AsideOutcome set_aside_files(const char* pattern);
const char* set_aside_name();
uint16_t set_aside_error();

// Puts back into directory what the work directory holds. False when
// something could not go back; it then stays there, listed.
bool put_back_work_dir(const char* directory);

// Marks the work directory's files as only to be deleted, in one step: its
// new files are whole (0, or the DOS error).
uint16_t mark_work_dir_for_clearing();

// Deletes what the work directory's mark lists, the mark and the directory.
void clear_work_dir();

// Lets go of the work directory, leaving everything in it.
void release_work_dir();

bool work_dir_held();

// True when something has the name path: a file of any attribute, a
// directory, a device.
bool name_taken(const char* path);

// Deletes every ordinary file in directory that DOS lets go, then removes
// the directory when that left it empty. Nothing is shown.
void clear_away_dir(const char* directory);

// Removes the directory when it is empty (DOS function 3Ah); nothing is
// shown either way.
void remove_dir(const char* path);

// ---- File copy ------------------------------------------------------------

// destination_name := the path the source file gets under a destination
// pattern, as DOS's COPY maps names (wildcards filled from the source's
// name, a directory given the source's name); empty when it does not fit.
void map_destination_name(const char* destination, const char* source);

// Copies the source file with its date and time to the destination: always,
// or with ONLY_IF_NEWER only when the destination is missing or older. A
// device is written directly; a read-only file or a directory of the
// destination's name, and the source itself, stay as they are. The
// destination's name is taken only once the copy is whole.
void copy_file(const char* source, const char* destination, CopyWhen when);

// copy_file, always, of every file that source_pattern matches to its
// mapped name under destination.
void copy_files(const char* source_pattern, const char* destination);

// Writes the full form of a DOS path into full (capacity bytes): drive letter,
// colon, the path from the root with "." and ".." resolved, each component
// cut to 8.3 and in upper case. False when it cannot be built or does not fit.
bool full_dos_path(const char* path, char* full, uint16_t capacity);
