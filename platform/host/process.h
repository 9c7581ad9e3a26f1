// DOS's process services over host processes (process.cpp): load-and-execute
// (4Bh), terminate (4Ch), the last child's result (4Dh) and the end of a
// program by Ctrl-C with its INT 23h handler; and what this process knows of
// its own place among the machine's programs.
#pragma once

#include <string>

namespace host {

// Makes this process a child that hands its state back to state_path when
// it ends.
void process_start(const std::string& state_path);

// The state file this process hands its state back to; empty for the
// launcher and for test machines, which have no parent of the virtual DOS.
const std::string& parent_state_path();

// Ends the program as DOS's default Ctrl-C handler does ("^C", a new line,
// termination type 1), after the program's own INT 23h handler if it set one.
[[noreturn]] void end_by_ctrl_c();

// Forgets the last child's result, the program's Ctrl-C handler, its
// temporary files' holds and any exec observer: a fresh program in this
// process.
void process_reset();

}  // namespace host
