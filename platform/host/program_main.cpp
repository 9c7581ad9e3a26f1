// main() of every program of the kit on the host: takes the machine its
// parent handed over, runs program_main and hands the machine back.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/host/disks.h"
#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/files.h"
#include "platform/host/host_environment.h"
#include "platform/host/process.h"
#include "platform/host/program_end.h"
#include "platform/host/state_file.h"
#include "platform/host/system_state.h"
#include "platform/services.h"

int main(int argc, char** argv) {
    // A full disk (RLIMIT_FSIZE) must give a short write, as DOS would, not
    // end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const char* name = argc > 0 && argv[0] ? argv[0] : "program";

    const char* state_path = std::getenv(host::ENV_DOS_STATE);
    if (state_path == nullptr || *state_path == '\0') {
        std::fprintf(stderr, "%s: this is a program of the virtual DOS; start it with dosrun\n",
                     name);
        return 125;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    host::LauncherSettings settings;
    host::SystemState state;
    host::ExecRequest request;
    if (!host::state_file::read_file(state_path, bytes, error) ||
        !host::state_file::decode_request(bytes, settings, state, request, error)) {
        std::fprintf(stderr, "%s: the machine state cannot be read: %s\n", name, error.c_str());
        return 125;
    }
    if (!host::adopt_held_roots(state, error)) {
        std::fprintf(stderr, "%s: the machine state cannot be used: %s\n", name, error.c_str());
        return 125;
    }
    host::launcher_settings() = std::move(settings);
    host::system_state() = std::move(state);
    if (!host::start_process_memory(request, error)) {
        std::fprintf(stderr, "%s: the machine state cannot be used: %s\n", name, error.c_str());
        return 125;
    }
    host::process_start(state_path);
    host::files_start();
    host::files_inherit(request.files);
    program_main();
    host::end_process(host::ExecOutcome{0, 0});
}
