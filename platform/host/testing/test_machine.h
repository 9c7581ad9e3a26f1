// An in-process virtual DOS machine for unit tests, a library of its own
// (dos_host_test_machine) that no program of the kit links: the host
// platform's own services with the machine set up by the test instead of by
// a parent. Its world outside is the test's: no terminal, no state file, the
// keys a test feeds and nothing behind them, PRN into a file of the test
// process's own, and the end of the program as a C++ exception, so that a
// test can call code that terminates.
//
// The exception unwinds through the frames of the run time and the scripts,
// which are freestanding code: their host build keeps exception support for
// it (runtime/CMakeLists.txt), so that unwinding passes them as any C++
// frames, and the sanitizer build runs every test that ends a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/exec_observer.h"

namespace host::testing {

// Thrown by the test machine's end_process (program_end.h): by
// services::terminate, by Ctrl-C and by the end of the keys, instead of ending the
// process.
struct ProgramEnded {
    uint8_t return_code;
    uint8_t termination_type;  // 0 normal, 1 Ctrl-C
    bool keyboard_input_ended;
};

// Starts a fresh machine in this process: no drives, a blank screen in mode 3
// with the cursor home, conventional memory with a program block owning all
// of it, an empty environment, standard handles, no keys, and standard input
// pointed at /dev/null, so that the keyboard ends where the fed keys end.
void reset_machine();

// Mounts a host directory as drive letter (A to Z); the drive's current
// directory is its root.
void mount_drive(char letter, const std::string& host_directory);

// Makes letter the current drive.
void set_current_drive(char letter);

// Replaces the environment block with these "NAME=VALUE" entries.
void set_environment(const std::vector<std::string>& entries);

// Keys the keyboard will deliver, as bytes of redirected input.
void feed_keys(const std::string& bytes);

// The screen's 25 rows as code page 437 bytes, trailing blanks removed.
std::vector<std::string> screen_rows();

// The cell at a 0-based position: character and attribute.
uint8_t screen_character(int row, int column);
uint8_t screen_attribute(int row, int column);

// The cursor, 0-based.
int cursor_row();
int cursor_column();

// Bytes written to PRN since the last reset (the launcher's printer file
// of a fresh machine, until a test names another target).
std::string printer_output();

// The bells rung since the last reset (or the last --screens snapshot).
int bells_rung();

// Called instead of starting a process at every load-and-execute, with the
// DOS path asked for (as the caller passed it) and the command tail; gives
// the DOS error number (0: "started", and the outcome to record).
using ExecCall = host::ExecCall;
using ExecObserver = host::ExecObserver;
void observe_exec(ExecObserver observer);  // empty function: start processes for real

}  // namespace host::testing
