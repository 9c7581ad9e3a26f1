// The usage log: "NAME MAXRSS_KIB CPU_US", one line per process, appended
// by every program of the machine and by dosrun when ENV_USAGE_LOG names a
// file.
#include "platform/host/usage_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/host/host_environment.h"

namespace host {
namespace {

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

}  // namespace

void log_own_usage(const std::string& name) {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        append_usage_line(name, usage);
    }
}

}  // namespace host
