// An observer that takes the place of starting processes at load-and-execute
// (exec_observer.cpp). None is installed in the programs of the kit and in
// dosrun; the in-process test machine installs one to see what a script
// starts without starting it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// One load-and-execute as the caller asked for it: the DOS path (as the
// caller passed it), the command tail and the two FCBs.
struct ExecCall {
    std::string path;
    std::vector<uint8_t> command_tail;  // count byte, text, carriage return
    std::vector<uint8_t> fcb1;
    std::vector<uint8_t> fcb2;
};

// Gives the DOS error number for the call (0: "started", with the child's
// result to record: termination type << 8 | return code).
using ExecObserver = std::function<uint16_t(const ExecCall& call, uint16_t& child_result)>;

// Installs the observer; an empty one starts processes for real again.
void set_exec_observer(ExecObserver observer);

// The observer in place, empty when none is.
const ExecObserver& exec_observer();

}  // namespace host
