// The usage log: "NAME MAXRSS_KIB CPU_US", one line per process, appended
// by every program of the machine and by dosrun when ENV_USAGE_LOG names a
// file, and "NAME reset-disks" where a program asks for a disk reset.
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

// One write of a short line with O_APPEND: lines of several processes never mix.
void append_line(const char* line, int length) {
    const char* log = std::getenv(ENV_USAGE_LOG);
    if (log == nullptr || *log == '\0' || length <= 0) {
        return;
    }
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, line, size_t(length));
        ::close(fd);
    }
}

constexpr size_t LOG_LINE_BYTES = 128;

void append_usage_line(const std::string& name, const rusage& usage) {
    const long cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    char line[LOG_LINE_BYTES];
    const int length = std::snprintf(line, sizeof line, "%.40s %ld %ld\n", name.c_str(),
                                     long(usage.ru_maxrss), cpu_us);
    append_line(line, std::min(length, int(sizeof line - 1)));
}

}  // namespace

void log_own_usage(const std::string& name) {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        append_usage_line(name, usage);
    }
}

void log_disk_reset(const std::string& name) {
    char line[LOG_LINE_BYTES];
    const int length = std::snprintf(line, sizeof line, "%.40s reset-disks\n", name.c_str());
    append_line(line, std::min(length, int(sizeof line - 1)));
}

}  // namespace host
