// How a program of the virtual DOS ends as a host process (program_end.cpp).
#pragma once

#include "platform/host/exec_records.h"

namespace host {

// Ends this process as DOS would: handles closed, the screen drawn, the
// system state handed back to the parent, the host process exited.
[[noreturn]] void end_process(ExecOutcome outcome);

}  // namespace host
