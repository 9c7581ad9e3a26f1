// How a program of the virtual DOS ends as a host process.
//
// Every executable has exactly one definition of end_process, chosen when it
// is linked: the programs of the kit and dosrun take program_end.cpp's (the
// machine handed back to the parent, then the host process's exit), the
// in-process test machine (testing/test_machine.cpp) its own. The rest of
// the host platform reaches the end of a program only through it.
#pragma once

#include "platform/host/exec_records.h"

namespace host {

// Ends this process as DOS would: handles closed, the screen drawn, the
// system state handed back to the parent, the host process exited.
[[noreturn]] void end_process(ExecOutcome outcome);

}  // namespace host
