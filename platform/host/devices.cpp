// CON, NUL, AUX and PRN, and the printer's file and command.
#include "platform/host/devices.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/critical_error.h"
#include "platform/host/keyboard.h"
#include "platform/host/machine.h"

namespace host {
namespace {

struct DeviceNameEntry {
    const char* name;
    Device device;
};

constexpr DeviceNameEntry DEVICE_NAMES[] = {
    {"CON", Device::CON},  {"NUL", Device::NUL}, {"AUX", Device::AUX},
    {"COM1", Device::AUX}, {"PRN", Device::PRN}, {"LPT1", Device::PRN},
};

// The print command under way: its process and our end of its input. The
// input is a socket rather than a pipe so that a command that quits early
// gives EPIPE on send (MSG_NOSIGNAL) instead of a SIGPIPE that would end the
// program.
struct PrintJob {
    pid_t pid = -1;
    int input = -1;
    bool failed = false;  // the command could not be started or stopped reading
};
PrintJob g_job;

void wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts the print command with its input connected to g_job.input. The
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
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        close(sockets[0]);
        close(sockets[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(sockets[1], STDIN_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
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
    close(status_pipe[1]);
    if (pid < 0) {
        close(sockets[0]);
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
        wait_for(pid);
        return false;
    }
    g_job.pid = pid;
    g_job.input = sockets[0];
    return true;
}

size_t command_write(const std::vector<std::string>& command, const uint8_t* bytes, size_t count) {
    if (g_job.failed) {
        return 0;
    }
    if (g_job.pid < 0 && !start_command(command)) {
        g_job.failed = true;
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t sent = send(g_job.input, bytes + done, count - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            g_job.failed = true;
            break;
        }
        done += size_t(sent);
    }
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
    for (const DeviceNameEntry& entry : DEVICE_NAMES) {
        const size_t length = strlen(entry.name);
        bool same = true;
        for (size_t i = 0; i < DOS_NAME_LENGTH; ++i) {
            const uint8_t expected = i < length ? uint8_t(entry.name[i]) : uint8_t(' ');
            if (name[i] != expected) {
                same = false;
                break;
            }
        }
        if (same) {
            return entry.device;
        }
    }
    return Device::NONE;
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
    if (test_capture().active) {
        test_capture().printer.append(reinterpret_cast<const char*>(bytes), count);
        return count;
    }
    // A printer may keep the program waiting for a long time: what the
    // program wrote before printing ("PRINTING . . .") must be on the
    // terminal meanwhile.
    terminal_flush();
    const PrinterTarget& target = system_state().printer;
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
        // user is told, and decides.
        switch (ask_critical_error("Write fault error writing device PRN")) {
        case CriticalAction::RETRY:
            break;
        case CriticalAction::IGNORE:
            return count;
        case CriticalAction::FAIL:
            return done;
        }
    }
}

void printer_job_end() {
    if (g_job.pid >= 0) {
        close(g_job.input);
        wait_for(g_job.pid);
    }
    g_job = PrintJob{};
}

}  // namespace host
