// Whole writes to a host descriptor.
#include "platform/host/full_write.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace host {

bool write_fully(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace host
