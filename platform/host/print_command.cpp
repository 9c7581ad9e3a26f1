// The print command as a host process: see print_job.h.
#include "platform/host/print_job.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "dos/characters.h"
#include "platform/host/host_environment.h"
#include "platform/host/keyboard.h"
#include "platform/host/printer_messages.h"
#include "platform/host/process.h"
#include "platform/host/system_state.h"

namespace host {
namespace {

PrintJob g_job;

constexpr double DEFAULT_PRINTER_TIMEOUT_S = 30;

using Clock = std::chrono::steady_clock;

// How long a print command may take no bytes, or not end once its input is
// closed, before the printer is not ready.
Clock::duration printer_timeout() {
    double seconds = DEFAULT_PRINTER_TIMEOUT_S;
    if (const char* text = std::getenv(ENV_PRINTER_TIMEOUT); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const double asked = std::strtod(text, &end);
        if (*end == '\0' && asked > 0 && asked <= 24 * 3600) {
            seconds = asked;
        }
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Keeps what the command wrote to its standard error so far, without
// waiting for more; closes our end once the command and all it left running
// have closed theirs.
void drain_errors() {
    if (g_job.errors < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        pollfd ready{g_job.errors, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) {
            return;
        }
        const ssize_t got = read(g_job.errors, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            close(g_job.errors);
            g_job.errors = -1;
            return;
        }
        g_job.complained = true;
        keep_printer_message(buffer, size_t(got));
    }
}

// True when Ctrl-C was typed at the terminal: the keys typed before it go
// with it, as DOS clears the keys typed ahead when Ctrl-C ends a program.
bool ctrl_c_typed() {
    keyboard_poll_into_pending();
    std::string& keys = system_state().pending_keys;
    const size_t at = keys.find(dos::CTRL_C);
    if (at == std::string::npos) {
        return false;
    }
    keys.erase(0, at + 1);
    return true;
}

// poll() of fds until one is ready or the deadline has passed (then 0). The
// keyboard is watched meanwhile when it is a terminal: Ctrl-C gives up the
// job and ends the program as DOS's Ctrl-C does.
// A descriptor of -1 is not watched.
int poll_until(std::array<pollfd, 2>& fds, Clock::time_point deadline) {
    constexpr size_t count = 2;
    bool keyboard = launcher_settings().terminal_active;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return 0;
        }
        std::array<pollfd, count + 1> all{fds[0], fds[1], pollfd{-1, 0, 0}};
        if (keyboard) {
            all[count] = {STDIN_FILENO, POLLIN, 0};
        }
        const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        int ready = poll(all.data(), all.size(), int(std::min<long long>(left_ms, 60000)));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (keyboard && all[count].revents != 0) {
            --ready;
            if ((all[count].revents & POLLIN) != 0) {
                if (ctrl_c_typed()) {
                    abandon_job();
                    end_by_ctrl_c();
                }
                pollfd still{STDIN_FILENO, POLLIN, 0};
                if (poll(&still, 1, 0) > 0) {
                    keyboard = false;  // keys typed ahead fill what is read ahead
                }
            }
            if ((all[count].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                keyboard = false;  // a terminal that is gone types nothing more
            }
        }
        for (size_t i = 0; i < count; ++i) {
            fds[i].revents = all[i].revents;
        }
        if (ready > 0) {
            return ready;
        }
    }
}

}  // namespace

PrintJob& print_job() {
    return g_job;
}

void abandon_job() {
    if (g_job.pid > 0) {
        kill(-g_job.pid, SIGKILL);
        kill(g_job.pid, SIGKILL);
        wait_for(g_job.pid);
    }
    if (g_job.input >= 0) {
        close(g_job.input);
    }
    drain_errors();
    if (g_job.errors >= 0) {
        close(g_job.errors);
    }
    g_job = PrintJob{};
}

bool start_command(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return false;
    }
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(sockets[0]);
        close(sockets[1]);
        return false;
    }
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        close(sockets[0]);
        close(sockets[1]);
        close(errors[0]);
        close(errors[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        setpgid(0, 0);
        dup2(sockets[1], STDIN_FILENO);
        dup2(errors[1], STDERR_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
        }
        if (status_pipe[1] > 3) {
            close_range(3, unsigned(status_pipe[1]) - 1, 0);
        }
        close_range(unsigned(status_pipe[1]) + 1, ~0U, 0);
        signal(SIGPIPE, SIG_DFL);
        execvp(argv[0], argv.data());
        const int error = errno;
        ssize_t ignored = write(status_pipe[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(sockets[1]);
    close(errors[1]);
    close(status_pipe[1]);
    if (pid < 0) {
        close(sockets[0]);
        close(errors[0]);
        close(status_pipe[0]);
        return false;
    }
    setpgid(pid, pid);  // as the child does: whichever comes first
    int exec_error = 0;
    ssize_t got;
    do {
        got = read(status_pipe[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(status_pipe[0]);
    if (got > 0) {
        close(sockets[0]);
        close(errors[0]);
        wait_for(pid);
        return false;
    }
    g_job.pid = pid;
    g_job.input = sockets[0];
    g_job.errors = errors[0];
    return true;
}

Sent send_all(const uint8_t* bytes, size_t count, size_t& done) {
    done = 0;
    auto deadline = Clock::now() + printer_timeout();
    while (done < count) {
        std::array<pollfd, 2> ready = {{{g_job.input, POLLOUT, 0}, {g_job.errors, POLLIN, 0}}};
        const int got = poll_until(ready, deadline);
        if (got == 0) {
            return Sent::NOT_READY;
        }
        if (got < 0) {
            return Sent::FAILED;
        }
        if ((ready[1].revents & (POLLIN | POLLHUP)) != 0) {
            drain_errors();
        }
        if ((ready[0].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
            continue;
        }
        const ssize_t sent =
            send(g_job.input, bytes + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return Sent::FAILED;
        }
        done += size_t(sent);
        deadline = Clock::now() + printer_timeout();
    }
    return Sent::ALL;
}

JobEnd end_command() {
    if (g_job.pid < 0) {
        return g_job.failed ? JobEnd::FAILED : JobEnd::PRINTED;
    }
    if (g_job.input >= 0) {
        close(g_job.input);
        g_job.input = -1;
    }
    // The command's end, told by a descriptor of its process; without one
    // (an older kernel), looked at ten times a second.
    const int ended = int(syscall(SYS_pidfd_open, g_job.pid, 0));
    const auto deadline = Clock::now() + printer_timeout();
    int status = 0;
    pid_t reaped = 0;
    for (;;) {
        while ((reaped = waitpid(g_job.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (reaped != 0) {
            break;
        }
        std::array<pollfd, 2> ready = {{{ended, POLLIN, 0}, {g_job.errors, POLLIN, 0}}};
        const auto slice = ended >= 0
                               ? deadline
                               : std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
        const int got = poll_until(ready, slice);
        if (got < 0 || (got == 0 && Clock::now() >= deadline)) {
            break;
        }
        if ((ready[1].revents & (POLLIN | POLLHUP)) != 0) {
            drain_errors();
        }
    }
    if (ended >= 0) {
        close(ended);
    }
    if (reaped == 0) {
        return JobEnd::NOT_READY;
    }
    drain_errors();  // what it said before it ended
    if (g_job.errors >= 0) {
        close(g_job.errors);
        g_job.errors = -1;
    }
    g_job.pid = -1;
    return !g_job.failed && !g_job.complained && reaped > 0 && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0
               ? JobEnd::PRINTED
               : JobEnd::FAILED;
}

size_t command_write(const std::vector<std::string>& command, const uint8_t* bytes, size_t count) {
    if (g_job.failed) {
        return 0;
    }
    size_t done = 0;
    if (g_job.pid < 0) {
        // A new job, or one started again after a retry: all of it so far.
        if (!start_command(command) || send_all(reinterpret_cast<const uint8_t*>(g_job.sent.data()),
                                                g_job.sent.size(), done) != Sent::ALL) {
            g_job.failed = true;
            return 0;
        }
    }
    const Sent sent = send_all(bytes, count, done);
    g_job.sent.append(reinterpret_cast<const char*>(bytes), done);
    if (sent == Sent::FAILED) {
        g_job.failed = true;
    }
    g_job.not_ready = sent == Sent::NOT_READY;
    return done;
}

}  // namespace host
