// A child program as a host process (child_process.cpp).
//
// A child is a host executable started with a host environment holding only
// ENV_DOS_STATE, the path of a state file in a private directory. The parent
// writes its SystemState and the ExecRequest there; the child hands its
// SystemState and ExecOutcome back in the same file when it ends. A child
// that ends without doing so (killed by a signal, or not a program of the
// kit) is recorded as an abnormal end (type 2) with return code 255, and the
// parent keeps its own state. The child inherits the parent's open files
// (files.h: files_handed_on) on their handles, with their host descriptors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/exec_records.h"

namespace host {

// Runs the program of request, whose checked image is open as the
// descriptor image, as a child, and waits for it. Gives 0 and the child's
// result (termination type << 8 | return code), or the DOS error that kept
// it from starting (start_failure then says why, when DOS's number cannot).
uint16_t run_child(int image, const ExecRequest& request, uint16_t& child_result);

// How load-and-execute places its children. The launcher puts its child in
// a process group of its own (made the terminal's foreground group when it
// holds the terminal), so that one signal reaches every descendant.
enum class ChildGroup { INHERIT, OWN_GROUP };
void set_child_group(ChildGroup group);

// The process group of the running child of this process, 0 when none.
// Safe to read from a signal handler.
int running_child_group();

// Why the last start failed on the host's side (no room for the machine's
// state, no process), in words; empty when it did not, or when DOS's error
// number says it all.
const std::string& start_failure();

// The outcome recorded for a child that ended without handing back its
// state (killed by a signal, or it could not write it).
constexpr uint8_t LOST_CHILD_RETURN_CODE = 255;
constexpr uint8_t LOST_CHILD_TERMINATION = 2;

// The signal that ended the last child, 0 when it ended of itself.
int last_child_signal();

}  // namespace host
