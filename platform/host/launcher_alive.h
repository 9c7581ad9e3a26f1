// Whether the launcher still runs (launcher_alive.cpp).
//
// The launcher keeps the writing end of a pipe that it never writes to and
// that no other process holds; every program of its machine inherits the
// reading end, whose number ENV_LAUNCHER_ALIVE names. Once the launcher has
// died, however it died, the reading end reports the hang-up: a program
// checks that before it changes a file, so that nothing of a killed machine
// is written after the launcher has gone.
#pragma once

namespace host {

// The reading end of the pipe, to be handed on to a child (with the number
// in its ENV_LAUNCHER_ALIVE); -1 when there is none. In the launcher (a
// process that was not started as a program of a machine) the pipe is made
// at the first call.
int launcher_alive_reading_end();

// Ends this program at once, as a kill would, when the launcher of its
// machine has died. Does nothing in the launcher itself.
void end_if_launcher_gone();

}  // namespace host
