// CON, NUL, AUX and PRN, and the printer's file and command.
#include "platform/host/devices.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/console.h"
#include "platform/host/critical_error.h"
#include "platform/host/full_write.h"
#include "platform/host/keyboard.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"

namespace host {
namespace {

// The print command under way: its process, our end of its input and of
// its standard error, and the job's bytes so far. The input is a socket
// rather than a pipe so that a command that quits early gives EPIPE on send
// (MSG_NOSIGNAL) instead of a SIGPIPE that would end the program. What the
// command writes to its standard error goes on to this program's (dosrun's)
// standard error, and marks the job as failed: a command that complains has
// not printed the job as it should.
struct PrintJob {
    pid_t pid = -1;
    int input = -1;
    int errors = -1;
    bool failed = false;      // the command could not be started or stopped reading
    bool complained = false;  // it wrote to its standard error
    bool answered = false;    // the user let a failure of this job pass already
    std::string sent;         // the job so far: a retry sends it all again
};
PrintJob g_job;

const char PRINTER_FAULT[] = "Write fault error writing device PRN";

void wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Passes on what the command wrote to its standard error, without waiting
// unless asked to (then until the command closes it).
void drain_errors(bool wait) {
    if (g_job.errors < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        if (!wait) {
            pollfd ready{g_job.errors, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0) {
                return;
            }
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
        write_fully(STDERR_FILENO, buffer, size_t(got));
    }
}

// Starts the print command with its input connected to g_job.input and its
// standard error to g_job.errors. The command's start is confirmed through a
// close-on-exec pipe: it closes without a byte when execvp succeeds, and
// carries errno when it fails.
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

// Sends bytes to the command, passing on its complaints meanwhile so that it
// never waits on a full standard error while this waits on its input.
bool send_all(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        pollfd ready[2] = {{g_job.input, POLLOUT, 0}, {g_job.errors, POLLIN, 0}};
        if (poll(ready, g_job.errors >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if ((ready[1].revents & (POLLIN | POLLHUP)) != 0) {
            drain_errors(false);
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
            return false;
        }
        done += size_t(sent);
    }
    return true;
}

// Ends the command's process: its input closed, its complaints passed on,
// its end waited for. True when it printed the job: it ended with status 0
// and said nothing on its standard error.
bool end_command() {
    if (g_job.pid < 0) {
        return !g_job.failed;
    }
    close(g_job.input);
    g_job.input = -1;
    drain_errors(true);
    int status = 0;
    while (waitpid(g_job.pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_job.pid = -1;
    return !g_job.failed && !g_job.complained && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t command_write(const std::vector<std::string>& command, const uint8_t* bytes, size_t count) {
    if (g_job.failed) {
        return 0;
    }
    if (g_job.pid < 0) {
        // A new job, or one started again after a retry: all of it so far.
        if (!start_command(command) ||
            !send_all(reinterpret_cast<const uint8_t*>(g_job.sent.data()), g_job.sent.size())) {
            g_job.failed = true;
            return 0;
        }
    }
    if (!send_all(bytes, count)) {
        g_job.failed = true;
        return 0;
    }
    g_job.sent.append(reinterpret_cast<const char*>(bytes), count);
    return count;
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
    switch (
        dos_rules::device_name_of(reinterpret_cast<const char*>(name.data()), uint16_t(length))) {
    case dos_rules::DeviceName::CON:
        return Device::CON;
    case dos_rules::DeviceName::NUL:
        return Device::NUL;
    case dos_rules::DeviceName::AUX:
    case dos_rules::DeviceName::COM1:
        return Device::AUX;
    case dos_rules::DeviceName::PRN:
    case dos_rules::DeviceName::LPT1:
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
        // A printer that takes nothing more is DOS's critical error: the
        // user is told, and decides. Told once: the job's end asks no more
        // (and finds nothing to ask after an Abort).
        g_job.answered = true;
        switch (ask_critical_error(PRINTER_FAULT)) {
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
    const std::vector<std::string>& command = launcher_settings().printer.command;
    while (g_job.pid >= 0 || g_job.failed) {
        if (end_command() || g_job.answered) {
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
        if (!start_command(command) ||
            !send_all(reinterpret_cast<const uint8_t*>(job.data()), job.size())) {
            g_job.failed = true;
        }
        g_job.sent = job;
    }
    g_job = PrintJob{};
}

}  // namespace host
