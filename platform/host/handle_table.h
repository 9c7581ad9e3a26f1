// The handle table's open files and the steps that give them handles, shared
// by files.cpp (the table and the handle services) and file_open.cpp (create
// and open by path).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host/devices.h"
#include "platform/services.h"

namespace host {

struct OpenFile {
    Device device = Device::NONE;
    int fd = -1;
    uint8_t access = services::OPEN_READ_WRITE;
    int64_t position = 0;  // negative after a seek before the start
    bool printed = false;
    bool inheritable = true;  // opened without the no-inherit bit
    // Inherited from the parent: the file pointer goes back into the shared
    // open file when this process lets go of it.
    bool inherited = false;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();  // ends the print job when the last file that printed goes
};

using FilePointer = std::shared_ptr<OpenFile>;

services::Result fail(uint16_t error);
// The lowest free handle, -1 when the table is full.
int free_handle();
OpenFile* file_of(uint16_t handle);
FilePointer device_file(Device device);
services::Result install(int handle, FilePointer file);
// DOS's error for a host one: `missing` for a name that is not there.
uint16_t error_from_errno(int error, uint16_t missing);

}  // namespace host
