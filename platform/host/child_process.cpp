// A child program as a host process: its state written to a private
// directory, the fork and exec from the descriptor of its checked image, the
// wait for its end, and the state it hands back.
#include "platform/host/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/disks.h"
#include "platform/host/dos_paths.h"
#include "platform/host/files.h"
#include "platform/host/full_write.h"
#include "platform/host/host_environment.h"
#include "platform/host/launcher_alive.h"
#include "platform/host/printer_messages.h"
#include "platform/host/state_file.h"
#include "platform/host/state_tree.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_handover.h"
#include "platform/services.h"

namespace host {
namespace {

ChildGroup g_child_group = ChildGroup::INHERIT;

// The running child's process group while it runs (OWN_GROUP only), for the
// launcher's signal handlers.
volatile sig_atomic_t g_running_group = 0;

// The host signal that ended the last child, for the launcher's message.
int g_last_child_signal = 0;

// Why the last start failed on the host's side, when it was not the
// program's fault (no room for the machine's state, no process to be had):
// DOS can only say "insufficient memory", so the cause is told here too.
std::string g_start_failure;

// Holds back every signal that can be held while the state of a child is
// being set up or taken down, so that the launcher's handlers never find it
// half made; released while the child runs.
class SignalsHeld {
  public:
    SignalsHeld() { hold(&previous_); }
    ~SignalsHeld() { release(); }
    void release() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    void hold() { hold(nullptr); }

  private:
    static void hold(sigset_t* previous) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, previous);
    }
    sigset_t previous_;
};

// The private directory of one child's state file, removed as a whole
// (with the state of any program the child started) when it goes.
class StateDirectory {
  public:
    explicit StateDirectory(std::string directory) : directory_(std::move(directory)) {
        note_child_state_directory(directory_);
    }
    ~StateDirectory() { remove_child_state_directory(directory_); }
    StateDirectory(const StateDirectory&) = delete;
    StateDirectory& operator=(const StateDirectory&) = delete;
    std::string state_path() const { return directory_ + "/state"; }

  private:
    std::string directory_;
};

// The most entries a child's host environment holds.
constexpr size_t ENVIRONMENT_ENTRIES = 4;

// Everything the child needs between fork and exec, made before the fork:
// the child may then only make system calls.
struct Launch {
    int image = -1;               // the checked program file
    HostPlace working_directory;  // the current directory, by its descriptor
    std::string program_name;     // argv[0]: the DOS name, "GRADE1.COM"
    // The child's whole host environment: ENV_DOS_STATE=..., then what is
    // handed on (ENV_LAUNCHER_ALIVE, ENV_USAGE_LOG, ENV_PRINTER_TIMEOUT).
    std::vector<std::string> environment;
    int alive = -1;               // the launcher's pipe of life, reading end
    bool own_group = false;       // the child leads a process group of its own
    bool hand_terminal = false;   // and takes the terminal's foreground
    std::vector<int> held_roots;  // the disks' roots, which the child inherits
    std::vector<int> files;       // the open files of the handles it inherits
};

// DOS's refusal for a failed host start.
uint16_t error_for_errno(int error) {
    switch (error) {
    case ENOENT:
        return services::ERR_FILE_NOT_FOUND;
    case ENOTDIR:
        return services::ERR_PATH_NOT_FOUND;
    case ENOEXEC:
        return services::ERR_INVALID_FORMAT;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
        return services::ERR_INSUFFICIENT_MEMORY;
    default:
        return services::ERR_ACCESS_DENIED;
    }
}

// DOS's answer when the host cannot give a child what it needs; the cause
// is kept for start_failure.
uint16_t no_room(const std::string& cause) {
    g_start_failure = cause;
    return services::ERR_INSUFFICIENT_MEMORY;
}

// The child starts in the current directory by its descriptor, and is
// started from the descriptor of the file that was checked: neither can be
// swapped for something else on the way.
Launch prepare_launch(int image, const ExecRequest& request, const std::string& state_path) {
    Launch launch;
    launch.image = image;
    launch.working_directory = current_directory_place(system_state().current_drive);
    const size_t name_start = request.program_path.find_last_of("\\:");
    launch.program_name =
        request.program_path.substr(name_start == std::string::npos ? 0 : name_start + 1);
    launch.environment.push_back(std::string(ENV_DOS_STATE) + "=" + state_path);
    launch.alive = launcher_alive_reading_end();
    if (launch.alive >= 0) {
        launch.environment.push_back(std::string(ENV_LAUNCHER_ALIVE) + "=" +
                                     std::to_string(launch.alive));
    }
    for (const char* handed_on : {ENV_USAGE_LOG, ENV_PRINTER_TIMEOUT}) {
        const char* value = std::getenv(handed_on);
        if (value != nullptr && *value != '\0') {
            launch.environment.push_back(std::string(handed_on) + "=" + value);
        }
    }
    launch.held_roots = held_root_descriptors(system_state());
    for (const InheritedFile& file : request.files) {
        launch.files.push_back(file.fd);
    }
    launch.own_group = g_child_group == ChildGroup::OWN_GROUP;
    launch.hand_terminal =
        launch.own_group && ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    return launch;
}

// The child's side of the fork: system calls only, then the program, or
// DOS's refusal on the report pipe when it cannot be started.
[[noreturn]] void become_child(const Launch& launch, pid_t parent, int report) {
    // A child dies with its parent, whatever kills the parent: nothing of a
    // killed program goes on writing on its own.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    if (launch.own_group) {
        ::setpgid(0, 0);
        if (launch.hand_terminal) {
            hand_terminal_to(::getpid());
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int held : launch.held_roots) {
        ::fcntl(held, F_SETFD, 0);  // this copy of it, the child's, outlives the exec
    }
    for (const int file : launch.files) {
        ::fcntl(file, F_SETFD, 0);
    }
    if (launch.alive >= 0) {
        ::fcntl(launch.alive, F_SETFD, 0);  // the pipe of life, which the program keeps
    }
    uint16_t failure = 0;
    if (!launch.working_directory.valid() || ::fchdir(launch.working_directory.fd()) != 0) {
        failure = services::ERR_PATH_NOT_FOUND;
    } else {
        char* argv[] = {const_cast<char*>(launch.program_name.c_str()), nullptr};
        char* envp[ENVIRONMENT_ENTRIES + 1] = {};
        for (size_t i = 0; i < launch.environment.size() && i < ENVIRONMENT_ENTRIES; ++i) {
            envp[i] = const_cast<char*>(launch.environment[i].c_str());
        }
        ::execveat(launch.image, "", argv, envp, AT_EMPTY_PATH);
        failure = error_for_errno(errno);
    }
    write_fully(report, &failure, sizeof failure);
    ::_exit(127);
}

// Forks the child; gives its process id (its group made and the terminal
// handed on as the launch asks), or -1 with the cause in g_start_failure.
// report is the pipe the child's start is reported on: the parent keeps the
// reading end.
pid_t fork_child(const Launch& launch, const int report[2]) {
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        g_start_failure = std::string("cannot start a process: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        ::close(report[0]);
        become_child(launch, parent, report[1]);
    }
    if (launch.own_group) {
        ::setpgid(pid, pid);
        g_running_group = pid;
        if (launch.hand_terminal) {
            hand_terminal_to(pid);
        }
    }
    return pid;
}

// DOS's refusal the child reported, 0 when its program was started (the
// pipe closed on exec without a byte).
uint16_t read_start_report(int report) {
    uint16_t failure = 0;
    ssize_t got;
    do {
        got = ::read(report, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got == sizeof failure ? failure : 0;
}

// Waits for the child to end, with signals released meanwhile, and ends what
// it left running in its group. Gives the child's wait status.
int wait_for_end(pid_t pid, bool own_group, SignalsHeld& held) {
    siginfo_t ended{};
    while (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    held.hold();
    // When the child has ended, so has everything it left running in its
    // group; the group's leader is not reaped yet, so its number names no
    // other group.
    if (own_group) {
        ::kill(-pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_running_group = 0;
    g_last_child_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    reclaim_terminal();
    terminal_forget_attribute();  // the child may have drawn in other colours
    return status;
}

// The child's result from the state it handed back, which this process takes
// over; a child that handed none back ended abnormally, and what the terminal
// shows is not known.
uint16_t take_back_outcome(const std::string& state_path, int status) {
    std::vector<uint8_t> bytes;
    std::string error;
    SystemState child_state;
    ExecOutcome outcome;
    state_file::Kind kind{};
    const bool handed_back =
        !WIFSIGNALED(status) && state_file::read_file(state_path, bytes, error) &&
        state_file::peek_kind(bytes, kind) && kind == state_file::Kind::OUTCOME &&
        state_file::decode_outcome(bytes, child_state, outcome, error);
    if (!handed_back) {
        terminal_forget_what_it_shows();
        return uint16_t(LOST_CHILD_TERMINATION << 8 | LOST_CHILD_RETURN_CODE);
    }
    system_state() = state_after_child(system_state(), std::move(child_state));
    return uint16_t(outcome.termination_type << 8 | outcome.return_code);
}

}  // namespace

uint16_t run_child(int image, const ExecRequest& asked, uint16_t& child_result) {
    SignalsHeld held;
    g_start_failure.clear();
    std::string error;
    const std::string made = make_child_state_directory(error);
    if (made.empty()) {
        return no_room(error);
    }
    const StateDirectory directory(made);
    const std::string state_path = directory.state_path();
    ExecRequest request = asked;
    request.files = files_handed_on();
    // The child must not change a disk that holds a file open here.
    SystemState handed = system_state();
    handed.drives_held_by_parents |= drives_with_open_files();
    if (!state_file::write_file(
            state_path, state_file::encode_request(launcher_settings(), handed, request), error)) {
        return no_room("cannot write the machine's state: " + error);
    }

    const Launch launch = prepare_launch(image, request, state_path);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return no_room(std::string("cannot start a process: ") + std::strerror(errno));
    }
    const pid_t pid = fork_child(launch, report);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return services::ERR_INSUFFICIENT_MEMORY;
    }
    held.release();
    const uint16_t refused = read_start_report(report[0]);
    ::close(report[0]);
    const int status = wait_for_end(pid, launch.own_group, held);
    files_taken_back(request.files);
    take_printer_messages_of_child(made);
    if (refused != services::ERR_NONE) {
        return refused;
    }
    child_result = take_back_outcome(state_path, status);
    return services::ERR_NONE;
}

void set_child_group(ChildGroup group) {
    g_child_group = group;
}

int running_child_group() {
    return g_running_group;
}

const std::string& start_failure() {
    return g_start_failure;
}

int last_child_signal() {
    return g_last_child_signal;
}

}  // namespace host
