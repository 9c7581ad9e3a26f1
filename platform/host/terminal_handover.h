// The terminal's foreground process group (terminal_handover.cpp): the
// launcher hands it to its child's group while the child runs, so that the
// keys and Ctrl-C reach the program, and takes it back after.
#pragma once

#include <sys/types.h>

namespace host {

// Makes group the terminal's foreground group (standard input's terminal),
// and notes that this process must take it back. Safe to call between fork
// and exec.
void hand_terminal_to(pid_t group);

// Takes the terminal's foreground back for this process after a child group
// held it. Safe to call from a signal handler; does nothing when this
// process never handed the terminal on.
void reclaim_terminal();

}  // namespace host
