// The end of a program of the virtual DOS as a host process: its files
// closed, its screen drawn, its machine state handed back to the parent's
// state file, and the host process's exit.
#include "platform/host/program_end.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/host/files.h"
#include "platform/host/process.h"
#include "platform/host/state_file.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/usage_log.h"

namespace host {

[[noreturn]] void end_process(ExecOutcome outcome) {
    files_close_all();
    terminal_flush_for_the_parent();
    log_own_usage(program_invocation_short_name);
    if (const std::string& state_path = parent_state_path(); !state_path.empty()) {
        std::string error;
        if (!state_file::write_file(state_path, state_file::encode_outcome(system_state(), outcome),
                                    error)) {
            std::fprintf(stderr, "cannot hand the machine state back: %s\n", error.c_str());
        }
    }
    std::fflush(nullptr);
    ::_exit(outcome.return_code);
}

}  // namespace host
