// CON, NUL, AUX and PRN, and the printer's file and command.
#include "platform/host/devices.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/console.h"
#include "platform/host/critical_error.h"
#include "platform/host/full_write.h"
#include "platform/host/host_environment.h"
#include "platform/host/keyboard.h"
#include "platform/host/printer_messages.h"
#include "platform/host/process.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"

namespace host {
namespace {

// The print command under way: its process (the leader of a process group
// of its own), our end of its input and of its standard error, and the
// job's bytes so far. The input is a socket rather than a pipe so that a
// command that quits early gives EPIPE on send (MSG_NOSIGNAL) instead of a
// SIGPIPE that would end the program. What the command writes to its
// standard error is kept away from the screen (printer_messages.h), and
// marks the job as failed: a command that complains has not printed the job
// as it should.
struct PrintJob {
    pid_t pid = -1;
    int input = -1;
    int errors = -1;
    bool failed = false;      // the command could not be started or stopped reading
    bool not_ready = false;   // it took no bytes for the printer's timeout
    bool stalled = false;     // the user is being asked about a command that hangs
    bool complained = false;  // it wrote to its standard error
    bool answered = false;    // the user let a failure of this job pass already
    std::string sent;         // the job so far: a retry sends it all again
};
PrintJob g_job;

const char PRINTER_FAULT[] = "Write fault error writing device PRN";
const char PRINTER_NOT_READY[] = "Not ready error writing device PRN";

constexpr double DEFAULT_PRINTER_TIMEOUT_S = 30;
constexpr uint8_t CTRL_C = 3;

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

// Gives up the job under way: the command's process group is killed (the
// command, and whatever it left running), what it said kept, and the job
// forgotten.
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

// True when Ctrl-C was typed at the terminal: the keys typed before it go
// with it, as DOS clears the keys typed ahead when Ctrl-C ends a program.
bool ctrl_c_typed() {
    keyboard_poll_into_pending();
    std::string& keys = system_state().pending_keys;
    const size_t at = keys.find(char(CTRL_C));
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

// Starts the print command, in a process group of its own, with its input
// connected to g_job.input and its standard error to g_job.errors. The
// command's start is confirmed through a close-on-exec pipe: it closes
// without a byte when execvp succeeds, and carries errno when it fails.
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

enum class Sent { ALL, FAILED, NOT_READY };

// Sends bytes to the command, keeping its complaints meanwhile so that it
// never waits on a full standard error while this waits on its input. done
// counts what it took; a command that takes nothing for the printer's
// timeout is not ready.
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

enum class JobEnd { PRINTED, FAILED, NOT_READY };

// Ends the command's process: its input closed, its complaints kept, its own
// end waited for (not that of what it left running, which may hold its
// standard error for long after). PRINTED when it ended with status 0 and
// said nothing on its standard error; NOT_READY when it did not end within
// the printer's timeout (it is then still the job's, to be waited for again
// or given up).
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

size_t file_write(const std::string& path, const uint8_t* bytes, size_t count) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t written = write(fd, bytes + done, count - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (written == 0) {
            break;
        }
        done += size_t(written);
    }
    close(fd);
    return done;
}

}  // namespace

Device device_for_name(const DosName& name) {
    size_t length = DOS_NAME_LENGTH;
    while (length > 0 && name[length - 1] == ' ') {
        --length;
    }
    switch (dos::device_name_of(reinterpret_cast<const char*>(name.data()), uint16_t(length))) {
    case dos::DeviceName::CON:
        return Device::CON;
    case dos::DeviceName::NUL:
        return Device::NUL;
    case dos::DeviceName::AUX:
    case dos::DeviceName::COM1:
        return Device::AUX;
    case dos::DeviceName::PRN:
    case dos::DeviceName::LPT1:
        return Device::PRN;
    default:
        // The machine has no second serial port or printer and no clock
        // device: a file may have those names.
        return Device::NONE;
    }
}

const char* device_name(Device device) {
    switch (device) {
    case Device::CON:
        return "CON";
    case Device::NUL:
        return "NUL";
    case Device::AUX:
        return "AUX";
    case Device::PRN:
        return "PRN";
    case Device::NONE:
        break;
    }
    return "";
}

size_t device_read(Device device, uint8_t* buffer, size_t count) {
    if (device != Device::CON) {
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        const int byte = keyboard_read_byte();
        if (byte < 0) {
            break;
        }
        buffer[done++] = uint8_t(byte);
        if (byte == '\r') {
            break;  // a console read gives one line at a time
        }
    }
    return done;
}

size_t device_write(Device device, const uint8_t* bytes, size_t count) {
    switch (device) {
    case Device::CON:
        // A program that writes its progress through a handle can be
        // stopped with Ctrl-C as one that writes character by character.
        check_for_ctrl_c();
        for (size_t i = 0; i < count; ++i) {
            console_write(bytes[i]);
        }
        return count;
    case Device::PRN:
        return printer_write(bytes, count);
    case Device::NUL:
    case Device::AUX:
    case Device::NONE:
        break;
    }
    return count;
}

size_t printer_write(const uint8_t* bytes, size_t count) {
    // A printer may keep the program waiting for a long time: what the
    // program wrote before printing ("PRINTING . . .") must be on the
    // terminal meanwhile.
    terminal_flush();
    const PrinterTarget& target = launcher_settings().printer;
    size_t done = 0;
    for (;;) {
        size_t accepted = count - done;
        if (!target.file.empty()) {
            accepted = std::min(accepted, file_write(target.file, bytes + done, count - done));
        }
        if (!target.command.empty()) {
            accepted =
                std::min(accepted, command_write(target.command, bytes + done, count - done));
        }
        done += accepted;
        if (done == count) {
            return count;
        }
        // A printer that takes nothing more, or nothing for a while, is
        // DOS's critical error: the user is told, and decides. Told once:
        // the job's end asks no more (and finds nothing to ask after an
        // Abort, which gives up a command that hangs).
        const bool not_ready = g_job.not_ready;
        g_job.not_ready = false;
        g_job.answered = true;
        g_job.stalled = not_ready;
        const CriticalAction action =
            ask_critical_error(not_ready ? PRINTER_NOT_READY : PRINTER_FAULT);
        g_job.stalled = false;
        switch (action) {
        case CriticalAction::RETRY:
            g_job.answered = false;
            if (!target.command.empty() && g_job.failed) {
                // The command again, from the start of the job.
                end_command();
                g_job.failed = false;
                g_job.complained = false;
            }
            break;
        case CriticalAction::IGNORE:
            return count;
        case CriticalAction::FAIL:
            return done;
        }
    }
}

void printer_job_end() {
    if (g_job.stalled) {
        // An Abort or a Ctrl-C while the user was asked about a command
        // that hangs: it is given up, never waited for again.
        abandon_job();
        return;
    }
    const std::vector<std::string>& command = launcher_settings().printer.command;
    while (g_job.pid >= 0 || g_job.failed) {
        const JobEnd end = end_command();
        if (end == JobEnd::NOT_READY) {
            // A command that does not end once it has the whole job: the
            // printer is not ready. Retry waits for it again; the other
            // answers give it up.
            g_job.stalled = true;
            const CriticalAction action = ask_critical_error(PRINTER_NOT_READY);
            g_job.stalled = false;
            if (action == CriticalAction::RETRY) {
                continue;
            }
            abandon_job();
            break;
        }
        if (end == JobEnd::PRINTED || g_job.answered) {
            break;  // printed, or the user was told already
        }
        // The command failed the job: DOS's critical error, as for a printer
        // that cannot be written. The job is taken out of reach first, so
        // that an Abort, which closes every file, finds none under way.
        PrintJob failed = std::move(g_job);
        g_job = PrintJob{};
        if (ask_critical_error(PRINTER_FAULT) != CriticalAction::RETRY || command.empty()) {
            break;
        }
        const std::string job = std::move(failed.sent);
        size_t done = 0;
        if (!start_command(command) ||
            send_all(reinterpret_cast<const uint8_t*>(job.data()), job.size(), done) != Sent::ALL) {
            g_job.failed = true;
        }
        g_job.sent = job;
    }
    g_job = PrintJob{};
}

}  // namespace host
