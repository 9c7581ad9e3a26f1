// Print commands' complaints, kept away from the drawn screen: in a program,
// appended to a file in its own state directory, which its parent reads
// when it has ended; in the launcher, kept and written to standard error at
// exit.
#include "platform/host/printer_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/full_write.h"
#include "platform/host/process.h"

namespace host {
namespace {

constexpr char MESSAGES_NAME[] = "printer-messages";

// What the launcher (or a test machine) keeps until it exits.
std::string g_kept;

void write_kept_at_exit() {
    if (!g_kept.empty()) {
        write_fully(STDERR_FILENO, g_kept.data(), g_kept.size());
        g_kept.clear();
    }
}

void keep_here(const char* bytes, size_t count) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(write_kept_at_exit);
    }
    const size_t room =
        PRINTER_MESSAGES_MAX_BYTES - std::min(g_kept.size(), PRINTER_MESSAGES_MAX_BYTES);
    g_kept.append(bytes, std::min(count, room));
}

}  // namespace

void keep_printer_message(const char* bytes, size_t count) {
    const std::string& state = parent_state_path();
    if (state.empty()) {
        keep_here(bytes, count);
        return;
    }
    const std::string path = state.substr(0, state.find_last_of('/') + 1) + MESSAGES_NAME;
    const int file =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    struct stat status {};
    if (::fstat(file, &status) == 0 && size_t(status.st_size) < PRINTER_MESSAGES_MAX_BYTES) {
        write_fully(file, bytes,
                    std::min(count, PRINTER_MESSAGES_MAX_BYTES - size_t(status.st_size)));
    }
    ::close(file);
}

void take_printer_messages_of_child(const std::string& child_state_directory) {
    const std::string path = child_state_directory + "/" + MESSAGES_NAME;
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return;
    }
    std::string text(PRINTER_MESSAGES_MAX_BYTES, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += size_t(n);
    }
    ::close(file);
    if (got > 0) {
        keep_printer_message(text.data(), got);
    }
}

std::string take_kept_printer_messages() {
    std::string kept;
    kept.swap(g_kept);
    return kept;
}

}  // namespace host
