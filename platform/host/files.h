// The handle table (files.cpp): what it offers the other services of the host.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/exec_records.h"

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

// The files a child inherits, on handles 5 to 19: every file (not a
// device) opened without the no-inherit bit. Each file's pointer is put into
// its shared open file, where the child leaves its own when it lets go.
std::vector<InheritedFile> files_handed_on();

// After the child has ended: a file pointer that the child moved is taken
// over, the rest stays as it was.
void files_taken_back(const std::vector<InheritedFile>& files);

// A child's start: the files its parent handed on take their handles, each
// descriptor kept from the child's own children until it hands it on in turn.
// A descriptor that is not open here is left out.
void files_inherit(const std::vector<InheritedFile>& files);

// Closes every handle this process holds (flushing the printer).
void files_close_all();

// The drives (bit d for drive d) whose disk in the drive holds a file that
// one of this process's handles has open.
uint32_t drives_with_open_files();

}  // namespace host
