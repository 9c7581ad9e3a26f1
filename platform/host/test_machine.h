// An in-process virtual DOS machine for unit tests: no terminal, no state
// file, keys from a string, and the end of the program as a C++ exception so
// that a test can call code that terminates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/exec_observer.h"

namespace host::testing {

// Thrown by dos::terminate, by Ctrl-C and by the end of the keys in a test
// machine, instead of ending the process.
struct ProgramEnded {
    uint8_t return_code;
    uint8_t termination_type;  // 0 normal, 1 Ctrl-C
    bool keyboard_input_ended;
};

// Starts a fresh machine in this process: no drives, a blank screen in mode 3
// with the cursor home, conventional memory with a program block owning all
// of it, an empty environment, standard handles, no keys.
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

// Bytes written to PRN since the last reset.
std::string printer_output();

// Counts bell characters sent to the terminal.
int bells_rung();

// Called instead of starting a process at every load-and-execute, with the
// DOS path asked for (as the caller passed it) and the command tail; gives
// the DOS error number (0: "started", and the outcome to record).
using ExecCall = host::ExecCall;
using ExecObserver = host::ExecObserver;
void observe_exec(ExecObserver observer);  // empty function: start processes for real

}  // namespace host::testing
