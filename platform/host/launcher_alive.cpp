// The launcher's pipe of life: made by the launcher, inherited by every
// program of its machine, hung up by the kernel when the launcher's last
// descriptor of it closes, which happens before the launcher can be reaped.
#include "platform/host/launcher_alive.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_environment.h"
#include "platform/host/process.h"

namespace host {
namespace {

// The reading end: -1 until it is known; in a program, the one its parent
// handed on, or -1 for good when none was.
int g_reading_end = -1;
bool g_known = false;

// The reading end a program was handed, when the number names a pipe.
int inherited_reading_end() {
    const char* text = std::getenv(ENV_LAUNCHER_ALIVE);
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    struct stat status {};
    if (*end != '\0' || fd < 0 || fd > 1 << 20 || ::fstat(int(fd), &status) != 0 ||
        !S_ISFIFO(status.st_mode)) {
        return -1;
    }
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);  // handed on to children explicitly
    return int(fd);
}

// The launcher's pipe: both ends close on exec, and a child is handed the
// reading end alone. The writing end is kept open for the launcher's life.
int made_reading_end() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    return ends[0];
}

void know() {
    if (!g_known) {
        g_known = true;
        g_reading_end = parent_state_path().empty() ? made_reading_end() : inherited_reading_end();
    }
}

}  // namespace

int launcher_alive_reading_end() {
    know();
    return g_reading_end;
}

void end_if_launcher_gone() {
    if (parent_state_path().empty()) {
        return;  // the launcher, or a test machine: nothing above it
    }
    know();
    if (g_reading_end < 0) {
        return;
    }
    pollfd watch{g_reading_end, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watch, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        ::raise(SIGKILL);
    }
}

}  // namespace host
