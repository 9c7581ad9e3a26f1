// The tutorial preparer's script: it unpacks MT.DOC with "mtdoc" to a floppy
// or a hard-disk directory, checks that it arrived, and prints it on request.
//
// Freestanding, on runtime/script_runtime.h alone.
#pragma once

#include "runtime/script_runtime.h"

// ---- Variables: the answers exactly as typed, and where MT.DOC went ---------

extern ScriptString medium_answer;
extern ScriptString doc_destination;
extern ScriptString doc_dir;
extern ScriptString print_answer;

// ---- Screens and labels -----------------------------------------------------

void welcome_screen();
[[noreturn]] void medium_question();
[[noreturn]] void floppy_branch();
[[noreturn]] void hard_disk_branch();
[[noreturn]] void print_question();
[[noreturn]] void print_tutorial();
[[noreturn]] void floppy_failed_screen();
[[noreturn]] void hard_disk_failed_screen();
[[noreturn]] void finish();

// ---- Helpers ----------------------------------------------------------------

// The rule of 70 characters 205 that opens each question block.
void echo_rule();

// Echoes first, second and third as one line, joined in scratch. A line too
// long for scratch is echoed piece by piece, so that nothing typed is cut.
void echo_joined_line(const char* first, const char* second, const char* third);

// True for an answer that names a floppy drive: exactly one letter.
bool is_floppy_letter(const char* answer);

// True for a hard-disk answer from which the test path (answer and
// "\mt.doc") fits DOS's 64-byte path limit, and which holds no blank or
// control character: a blank would split mtdoc's argument in two.
bool is_hard_disk_path(const char* answer);

// Runs mtdoc with the argument text " ", destination, separator, " " and a
// carriage return, as a program file only (MTDOC.COM or MTDOC.EXE), found in
// the current directory and then along PATH and started directly. When none
// is found, the one found cannot be started, or the argument text would not
// fit, nothing else runs: the destination never reaches the command
// interpreter.
void run_mtdoc(const char* destination, const char* separator);
