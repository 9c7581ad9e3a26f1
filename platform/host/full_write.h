// Whole writes to a host descriptor (full_write.cpp).
#pragma once

#include <cstddef>

namespace host {

// Writes all size bytes of data to fd, going on after an interrupted or a
// short write; false when the descriptor takes no more. Calls write alone,
// so it is safe between fork and exec and in a signal handler.
bool write_fully(int fd, const void* data, size_t size);

}  // namespace host
