// Load-and-execute (4Bh), terminate (4Ch), the last child's result (4Dh) and
// the end of a program, over host processes.
//
// A child is a host executable started with a host environment holding only
// ENV_DOS_STATE, the path of a state file in a private directory. The parent
// writes its SystemState and the ExecRequest there; the child hands its
// SystemState and ExecOutcome back in the same file when it ends. A child
// that ends without doing so (killed by a signal, or not a program of the
// kit) is recorded as an abnormal end (type 2) with return code 255, and the
// parent keeps its own state.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "dos/names.h"
#include "platform/host/dos_paths.h"
#include "platform/host/host_environment.h"
#include "platform/host/machine.h"
#include "platform/host/process.h"
#include "platform/host/state_file.h"
#include "platform/host/temporary_files.h"
#include "platform/host/terminal.h"
#include "platform/host/test_machine.h"
#include "platform/services.h"

namespace host {
namespace {

// The state file this process hands its state back to; empty for the
// launcher and for test machines, which have no parent of the virtual DOS.
std::string g_state_path;

// 4Dh's answer: the last child's termination type and return code.
uint16_t g_last_child_result = 0;

// The host signal that ended the last child, for the launcher's message.
int g_last_child_signal = 0;

ChildGroup g_child_group = ChildGroup::INHERIT;

// The running child's process group while it runs (OWN_GROUP only), for the
// launcher's signal handlers.
volatile sig_atomic_t g_running_group = 0;

// The private directory of the running child's state file, kept where a
// signal handler can reach it without allocating; empty when no child runs.
// A child makes its own children's directories inside the one its parent
// made, so removing this directory removes every descendant's state.
char g_child_state_directory[PATH_MAX] = {};

// True while this process has made a child's group the terminal's
// foreground, so that the terminal must be taken back.
volatile sig_atomic_t g_terminal_handed_on = 0;

testing::ExecObserver g_observer;

// Why the last start failed on the host's side, when it was not the
// program's fault (no room for the machine's state, no process to be had):
// DOS can only say "insufficient memory", so the cause is told here too.
std::string g_start_failure;

// What the program asked DOS to call when Ctrl-C ends it (25h, vector 23h).
void (*g_ctrl_c_handler)() = nullptr;

constexpr uint8_t CARRIAGE_RETURN = 13;

// How deep state directories nest: one level per program started inside
// another.
constexpr int STATE_TREE_DEPTH = 8;

// The tail a child receives: the count byte, the text up to the carriage
// return (never more than 126 characters, never read past 128 bytes), the
// carriage return. The count never claims more than the text holds.
std::vector<uint8_t> read_tail(dos::FarPointer address) {
    std::vector<uint8_t> tail;
    if (address.raw == 0) {
        return {0, CARRIAGE_RETURN};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(address.raw);
    const uint8_t count = bytes[0];
    std::vector<uint8_t> text;
    for (size_t i = 1; i < TAIL_MAX_BYTES && text.size() < TAIL_MAX_BYTES - 2; ++i) {
        if (bytes[i] == CARRIAGE_RETURN) {
            break;
        }
        text.push_back(bytes[i]);
    }
    tail.push_back(uint8_t(std::min<size_t>(count, text.size())));
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back(CARRIAGE_RETURN);
    return tail;
}

std::array<uint8_t, 37> read_fcb(dos::FarPointer address) {
    std::array<uint8_t, 37> fcb{};
    if (address.raw == 0) {
        for (size_t i = 1; i < 12; ++i) {
            fcb[i] = ' ';
        }
        return fcb;
    }
    std::memcpy(fcb.data(), reinterpret_cast<const void*>(address.raw), fcb.size());
    return fcb;
}

// The entries of the environment block at segment, up to and including its
// empty entry; false when the block has no end within its limit.
bool read_environment(uint16_t segment, std::vector<uint8_t>& entries) {
    entries.clear();
    bool entry_empty = true;
    for (size_t offset = 0; offset < ENVIRONMENT_MAX_BYTES; ++offset) {
        const uint8_t* at = far_span(segment, uint16_t(offset), 1);
        if (at == nullptr || offset > 0xFFFF) {
            return false;
        }
        entries.push_back(*at);
        if (*at == 0) {
            if (entry_empty) {
                return true;
            }
            entry_empty = true;
        } else {
            entry_empty = false;
        }
    }
    return false;
}

bool has_program_extension(const std::string& dos_path) {
    const size_t name = dos_path.find_last_of("\\:");
    const std::string last = dos_path.substr(name == std::string::npos ? 0 : name + 1);
    const size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string extension = last.substr(dot + 1);
    return extension.size() <= dos_rules::EXTENSION_LENGTH &&
           dos_rules::is_program_extension(extension.data(), uint16_t(extension.size()));
}

// 0 when the open file is a host executable image (ELF), else DOS's refusal.
uint16_t check_host_image(int fd) {
    uint8_t magic[4] = {};
    const ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    const bool elf =
        n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    return elf ? dos::ERR_NONE : dos::ERR_INVALID_FORMAT;
}

// DOS's refusal for a failed host start.
uint16_t error_for_errno(int error) {
    switch (error) {
    case ENOENT:
        return dos::ERR_FILE_NOT_FOUND;
    case ENOTDIR:
        return dos::ERR_PATH_NOT_FOUND;
    case ENOEXEC:
        return dos::ERR_INVALID_FORMAT;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
        return dos::ERR_INSUFFICIENT_MEMORY;
    default:
        return dos::ERR_ACCESS_DENIED;
    }
}

// What a child's state file brings back into this process.
void take_back(const SystemState& child) {
    SystemState& state = system_state();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        if (state.drives[size_t(d)].mounted && child.drives[size_t(d)].mounted) {
            state.drives[size_t(d)].current_directory = child.drives[size_t(d)].current_directory;
        }
    }
    if (child.current_drive < DRIVE_COUNT && state.drives[child.current_drive].mounted) {
        state.current_drive = child.current_drive;
    }
    state.screen = child.screen;
    state.terminal_shows = child.terminal_shows;
    state.pending_keys = child.pending_keys;
    state.scan_code_next = child.scan_code_next;
    state.keyboard_input_ended = child.keyboard_input_ended;
    state.screens_taken = child.screens_taken;
    state.bells_since_snapshot = child.bells_since_snapshot;
    state.terminal_attribute = child.terminal_attribute;
}

// After a child that left no state, nothing is known of what the terminal
// shows: make every cell of the shadow differ from the screen, and the
// cursor impossible, so that the next flush draws everything.
void forget_terminal() {
    SystemState& state = system_state();
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const Cell& cell = state.screen.cells[size_t(r)][size_t(c)];
            Cell& shown = state.terminal_shows.cells[size_t(r)][size_t(c)];
            shown.character = uint8_t(cell.character ^ 0xFF);
            shown.attribute = uint8_t(cell.attribute ^ 0xFF);
        }
    }
    state.terminal_shows.cursor_row = 0xFF;
    state.terminal_shows.cursor_column = 0xFF;
    state.terminal_shows.video_mode = 0xFF;
}

void append_usage_line(const std::string& name, const rusage& usage) {
    const char* log = std::getenv(ENV_USAGE_LOG);
    if (log == nullptr || *log == '\0') {
        return;
    }
    const long cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%.40s %ld %ld\n", name.c_str(),
                                     long(usage.ru_maxrss), cpu_us);
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && length > 0) {
        // One write of a short line with O_APPEND: lines of several processes never mix.
        [[maybe_unused]] const ssize_t ignored =
            ::write(fd, line, std::min<size_t>(size_t(length), sizeof line - 1));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

void set_terminal_foreground(pid_t group) {
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(STDIN_FILENO, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void write_all(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes += n;
        size -= size_t(n);
    }
}

// Removes what a directory holds, then the directory, with system calls
// alone (no allocation, no directory stream), so that a signal handler may
// call it. Goes at most
// a few levels deep: one per program started inside another.
void remove_tree(int parent, const char* name, int depth) {
    const int directory = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::getdents64(directory, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                const char* child = entry->d_name;
                if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) {
                    continue;
                }
                if (entry->d_type == DT_DIR && depth > 0) {
                    remove_tree(directory, child, depth - 1);
                } else {
                    ::unlinkat(directory, child, 0);
                }
            }
        }
        ::close(directory);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Holds back every signal that can be held while the state of a child is
// being set up or taken down, so that the launcher's handlers never find it
// half made; released while the child runs.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { release(); }
    void release() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    void hold() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);
    }

  private:
    sigset_t previous_;
};

// Runs the child and waits for it. Gives 0 and the child's result, or the
// DOS error that kept it from starting.
uint16_t run_child(int image, const ExecRequest& request, uint16_t& child_result) {
    SignalsHeld held;
    const char* base = std::getenv(ENV_TEMPORARY_DIRECTORY);
    std::string parent = base && *base ? base : "/tmp";
    if (!g_state_path.empty()) {
        parent = g_state_path.substr(0, g_state_path.find_last_of('/'));
    }
    std::string pattern = parent + "/tallymark-XXXXXX";
    std::vector<char> directory(pattern.begin(), pattern.end());
    directory.push_back('\0');
    if (::mkdtemp(directory.data()) == nullptr) {
        g_start_failure = "cannot make a directory for the machine's state in " + parent +
                          (g_state_path.empty() && base && *base ? " (TMPDIR)" : "") + ": " +
                          std::strerror(errno);
        return dos::ERR_INSUFFICIENT_MEMORY;
    }
    const std::string state_directory = directory.data();
    const std::string state_path = state_directory + "/state";
    if (state_directory.size() < sizeof g_child_state_directory) {
        std::memcpy(g_child_state_directory, state_directory.c_str(), state_directory.size() + 1);
    }
    // The whole tree: a child killed while it ran a program of its own
    // leaves that program's directory inside.
    auto clean_up = [&] {
        remove_tree(AT_FDCWD, state_directory.c_str(), STATE_TREE_DEPTH);
        g_child_state_directory[0] = '\0';
    };

    std::string error;
    if (!state_file::write_file(state_path, state_file::encode_request(system_state(), request),
                                error)) {
        g_start_failure = "cannot write the machine's state: " + error;
        clean_up();
        return dos::ERR_INSUFFICIENT_MEMORY;
    }

    // The child starts in the current directory by its descriptor, and is
    // started from the descriptor of the file that was checked: neither can
    // be swapped for something else on the way.
    const HostPlace working_directory = current_directory_place(system_state().current_drive);
    const std::string environment_entry = std::string(ENV_DOS_STATE) + "=" + state_path;
    const char* usage_log = std::getenv(ENV_USAGE_LOG);
    const std::string usage_entry = usage_log != nullptr && *usage_log != '\0'
                                        ? std::string(ENV_USAGE_LOG) + "=" + usage_log
                                        : std::string();
    const size_t name_start = request.program_path.find_last_of("\\:");
    const std::string program_name =
        request.program_path.substr(name_start == std::string::npos ? 0 : name_start + 1);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        g_start_failure = std::string("cannot start a process: ") + std::strerror(errno);
        clean_up();
        return dos::ERR_INSUFFICIENT_MEMORY;
    }
    const bool own_group = g_child_group == ChildGroup::OWN_GROUP;
    const bool hand_terminal =
        own_group && ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();

    std::fflush(nullptr);
    const pid_t parent_pid = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        g_start_failure = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        clean_up();
        return dos::ERR_INSUFFICIENT_MEMORY;
    }
    if (pid == 0) {
        ::close(report[0]);
        // A child dies with its parent, whatever kills the parent: nothing
        // of a killed program goes on writing on its own.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent_pid) {
            ::_exit(127);
        }
        if (own_group) {
            ::setpgid(0, 0);
            if (hand_terminal) {
                set_terminal_foreground(::getpid());
            }
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        uint16_t failure = 0;
        if (!working_directory.valid() || ::fchdir(working_directory.fd()) != 0) {
            failure = dos::ERR_PATH_NOT_FOUND;
        } else {
            char* argv[] = {const_cast<char*>(program_name.c_str()), nullptr};
            char* envp[] = {const_cast<char*>(environment_entry.c_str()),
                            usage_entry.empty() ? nullptr : const_cast<char*>(usage_entry.c_str()),
                            nullptr};
            ::execveat(image, "", argv, envp, AT_EMPTY_PATH);
            failure = error_for_errno(errno);
        }
        write_all(report[1], &failure, sizeof failure);
        ::_exit(127);
    }

    ::close(report[1]);
    if (own_group) {
        ::setpgid(pid, pid);
        g_running_group = pid;
        if (hand_terminal) {
            set_terminal_foreground(pid);
            g_terminal_handed_on = 1;
        }
    }
    held.release();
    uint16_t start_failure = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &start_failure, sizeof start_failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);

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

    if (got == sizeof start_failure && start_failure != 0) {
        clean_up();
        return start_failure;
    }

    std::vector<uint8_t> bytes;
    SystemState child_state;
    ExecOutcome outcome;
    state_file::Kind kind{};
    const bool handed_back =
        !WIFSIGNALED(status) && state_file::read_file(state_path, bytes, error) &&
        state_file::peek_kind(bytes, kind) && kind == state_file::Kind::OUTCOME &&
        state_file::decode_outcome(bytes, child_state, outcome, error);
    clean_up();
    if (handed_back) {
        take_back(child_state);
        child_result = uint16_t(outcome.termination_type << 8 | outcome.return_code);
    } else {
        forget_terminal();
        child_result = uint16_t(LOST_CHILD_TERMINATION << 8 | LOST_CHILD_RETURN_CODE);
    }
    return 0;
}

}  // namespace

void process_start(const std::string& state_path) {
    g_state_path = state_path;
}

void set_child_group(ChildGroup group) {
    g_child_group = group;
}

void log_own_usage(const std::string& name) {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        append_usage_line(name, usage);
    }
}

int running_child_group() {
    return g_running_group;
}

int last_child_signal() {
    return g_last_child_signal;
}

const std::string& start_failure() {
    return g_start_failure;
}

void discard_child_state() {
    if (g_child_state_directory[0] != '\0') {
        remove_tree(AT_FDCWD, g_child_state_directory, STATE_TREE_DEPTH);
        g_child_state_directory[0] = '\0';
    }
}

void process_reset() {
    terminal_forget_attribute();
    g_ctrl_c_handler = nullptr;
    release_all_holds();
    g_last_child_result = 0;
    g_observer = nullptr;
}

testing::ExecObserver& exec_observer() {
    return g_observer;
}

void reclaim_terminal() {
    if (g_terminal_handed_on) {
        set_terminal_foreground(::getpgrp());
        g_terminal_handed_on = 0;
    }
}

[[noreturn]] void end_process(ExecOutcome outcome) {
    if (test_capture().active) {
        throw testing::ProgramEnded{outcome.return_code, outcome.termination_type,
                                    system_state().keyboard_input_ended};
    }
    files_close_all();
    terminal_flush_for_the_parent();
    log_own_usage(program_invocation_short_name);
    if (!g_state_path.empty()) {
        std::string error;
        if (!state_file::write_file(g_state_path,
                                    state_file::encode_outcome(system_state(), outcome), error)) {
            std::fprintf(stderr, "cannot hand the machine state back: %s\n", error.c_str());
        }
    }
    std::fflush(nullptr);
    ::_exit(outcome.return_code);
}

[[noreturn]] void end_by_ctrl_c() {
    console_write('^');
    console_write('C');
    console_write('\r');
    console_write('\n');
    // As DOS issues INT 23h after echoing ^C. Taken away first: a Ctrl-C
    // met inside the handler ends the program at once.
    if (void (*handler)() = g_ctrl_c_handler) {
        g_ctrl_c_handler = nullptr;
        handler();
    }
    end_process(ExecOutcome{0, 1});
}

}  // namespace host

namespace dos {

Result load_and_execute(const char* path, const ExecBlock* block) {
    if (path == nullptr || block == nullptr) {
        return Result{0, ERR_INVALID_FUNCTION};
    }
    host::ExecRequest request;
    request.command_tail = host::read_tail(block->tail_address);
    request.fcb1 = host::read_fcb(block->fcb1_address);
    request.fcb2 = host::read_fcb(block->fcb2_address);
    // Segment 0 hands the child a copy of the caller's own environment.
    const uint16_t environment = block->environment_segment != 0
                                     ? block->environment_segment
                                     : far_read_word(program_segment(), host::PSP_ENVIRONMENT);
    if (!host::read_environment(environment, request.environment)) {
        return Result{0, ERR_INVALID_ENVIRONMENT};
    }

    if (host::g_observer) {
        host::testing::ExecCall call{
            path, request.command_tail,
            std::vector<uint8_t>(request.fcb1.begin(), request.fcb1.end()),
            std::vector<uint8_t>(request.fcb2.begin(), request.fcb2.end())};
        uint16_t child_result = 0;
        const uint16_t error = host::g_observer(call, child_result);
        if (error != ERR_NONE) {
            return Result{0, error};
        }
        host::g_last_child_result = child_result;
        return Result{0, ERR_NONE};
    }

    const host::DosPath program = host::resolve_path(path, host::Wildcards::REFUSED);
    if (program.error != ERR_NONE) {
        return Result{0, program.error};
    }
    if (program.device != host::Device::NONE ||
        (program.exists && S_ISDIR(program.status.st_mode))) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    if (!program.exists) {
        return Result{0, ERR_FILE_NOT_FOUND};
    }
    const std::string dos_path = host::dos_path_text(program);
    if (!host::has_program_extension(dos_path)) {
        return Result{0, ERR_INVALID_FORMAT};
    }
    const host::HostFd image(host::open_read_file(program.target));
    if (!image) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    if (const uint16_t refusal = host::check_host_image(image.get()); refusal != ERR_NONE) {
        return Result{0, refusal};
    }
    struct stat status {};
    if (::fstat(image.get(), &status) != 0 ||
        (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 ||
        ::faccessat(program.target.place.fd(), program.target.name.c_str(), X_OK, 0) != 0) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    if (dos_path.size() > host::PROGRAM_PATH_MAX) {
        return Result{0, ERR_PATH_NOT_FOUND};
    }
    request.program_path = dos_path;

    host::terminal_flush();
    uint16_t child_result = 0;
    host::g_start_failure.clear();
    const uint16_t error = host::run_child(image.get(), request, child_result);
    if (error != ERR_NONE) {
        // The launcher tells it itself; a program of the machine tells it
        // on its standard error, since DOS's error number cannot.
        if (!host::g_start_failure.empty() && !host::g_state_path.empty()) {
            std::fprintf(stderr, "%s: cannot start %s: %s\n", program_invocation_short_name,
                         dos_path.c_str(), host::g_start_failure.c_str());
        }
        return Result{0, error};
    }
    host::g_last_child_result = child_result;
    return Result{0, ERR_NONE};
}

[[noreturn]] void terminate(uint8_t exit_code) {
    host::end_process(host::ExecOutcome{exit_code, 0});
}

uint16_t last_child_result() {
    return host::g_last_child_result;
}

void set_ctrl_c_handler(void (*handler)()) {
    host::g_ctrl_c_handler = handler;
}

}  // namespace dos
