// The handle table (files.cpp): what it offers the other services of the host.
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace host {

// Gives a file just made (fd open for reading and writing) a handle, with
// the attribute as 3Ch gives it: read-only for later opens, hidden and system
// recorded. When no handle is free, fd is closed and the error is 4.
// A file just made (O_EXCL) has no record of old bits to remove; an emptied
// one may have.
enum class FileOrigin { JUST_MADE, EMPTIED };
services::Result install_open_file(int fd, uint8_t attribute, FileOrigin origin);

// Gives standard handles 0 to 4 their devices (CON, CON, CON, AUX, PRN).
void files_start();

// Closes every handle this process holds (flushing the printer).
void files_close_all();

// The drives (bit d for drive d) whose disk in the drive holds a file that
// one of this process's handles has open.
uint32_t drives_with_open_files();

}  // namespace host
