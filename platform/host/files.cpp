// The handle table of this process and the handle services: create (3Ch),
// open (3Dh), close (3Eh), read and write (3Fh, 40h, near and far), seek
// (42h), duplicate and force duplicate (45h, 46h) and the date and time of a
// file (57h).
//
// A handle refers to an open file, which duplicates share with their
// original, position included, as DOS's system file table entries are shared.
// Files keep their own position and are read and written at it (pread,
// pwrite), so that a position before the start of the file, which DOS's seek
// allows, is kept and refused only by the next read or write.
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/disks.h"
#include "platform/host/dos_attributes.h"
#include "platform/host/dos_time.h"
#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/files.h"
#include "platform/host/find.h"
#include "platform/host/handle_table.h"
#include "platform/host/launcher_alive.h"
#include "platform/host/printer.h"
#include "platform/host/system_state.h"
#include "platform/services.h"

namespace host {
namespace {

constexpr int64_t POSITION_LIMIT = 0xFFFFFFFF;

// Open files that have printed something. The print job under way ends when
// the last of them is closed; a PRN handle that never printed (standard
// handle 4, say) does not hold it open.
int g_printing_files = 0;
// The last of them went: the job ends once the handle table is in order
// again, outside the file's destructor, since ending it may ask the user
// about a critical error (and Abort closes every file).
bool g_print_job_due = false;

void end_print_job_if_due() {
    if (g_print_job_due) {
        g_print_job_due = false;
        printer_job_end();
    }
}

// This process's handle table; an empty slot is a free handle.
std::array<FilePointer, HANDLE_COUNT> g_handles;

}  // namespace

OpenFile::~OpenFile() {
    if (fd >= 0) {
        if (inherited && position >= 0) {
            lseek(fd, position, SEEK_SET);  // the parent's file pointer too
        }
        close(fd);
    }
    if (printed && --g_printing_files == 0) {
        g_print_job_due = true;
    }
}

services::Result fail(uint16_t error) {
    return services::Result{0, error};
}

int free_handle() {
    for (size_t i = 0; i < HANDLE_COUNT; ++i) {
        if (!g_handles[i]) {
            return int(i);
        }
    }
    return -1;
}

OpenFile* file_of(uint16_t handle) {
    return handle < HANDLE_COUNT ? g_handles[handle].get() : nullptr;
}

FilePointer device_file(Device device) {
    auto file = std::make_shared<OpenFile>();
    file->device = device;
    return file;
}

services::Result install(int handle, FilePointer file) {
    g_handles[size_t(handle)] = std::move(file);
    return services::Result{uint16_t(handle), services::ERR_NONE};
}

uint16_t error_from_errno(int error, uint16_t missing) {
    switch (error) {
    case ENOENT:
        return missing;
    case ENOTDIR:
        return services::ERR_PATH_NOT_FOUND;
    default:
        return services::ERR_ACCESS_DENIED;
    }
}

namespace {

services::Result read_into(uint16_t handle, uint8_t* buffer, uint16_t count) {
    OpenFile* file = file_of(handle);
    if (file == nullptr) {
        return fail(services::ERR_INVALID_HANDLE);
    }
    if (file->access == services::OPEN_WRITE) {
        return fail(services::ERR_ACCESS_DENIED);
    }
    if (count == 0) {
        return services::Result{0, services::ERR_NONE};
    }
    if (buffer == nullptr) {
        return fail(services::ERR_ACCESS_DENIED);
    }
    if (file->device != Device::NONE) {
        return services::Result{uint16_t(device_read(file->device, buffer, count)),
                                services::ERR_NONE};
    }
    if (file->position < 0) {
        return fail(services::ERR_ACCESS_DENIED);
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(file->fd, buffer + done, count - done, file->position + done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (done == 0) {
                return fail(services::ERR_ACCESS_DENIED);
            }
            break;
        }
        if (got == 0) {
            break;
        }
        done += size_t(got);
    }
    file->position += int64_t(done);
    return services::Result{uint16_t(done), services::ERR_NONE};
}

services::Result write_from(uint16_t handle, const uint8_t* bytes, uint16_t count) {
    OpenFile* file = file_of(handle);
    if (file == nullptr) {
        return fail(services::ERR_INVALID_HANDLE);
    }
    if (file->access == services::OPEN_READ) {
        return fail(services::ERR_ACCESS_DENIED);
    }
    if (count > 0 && bytes == nullptr) {
        return fail(services::ERR_ACCESS_DENIED);
    }
    if (file->device != Device::NONE) {
        if (file->device == Device::PRN && count > 0 && !file->printed) {
            file->printed = true;
            ++g_printing_files;
        }
        return services::Result{uint16_t(device_write(file->device, bytes, count)),
                                services::ERR_NONE};
    }
    if (file->position < 0) {
        return fail(services::ERR_ACCESS_DENIED);
    }
    // Nothing reaches a file once the launcher has died: a program of a
    // killed machine ends here instead.
    end_if_launcher_gone();
    if (count == 0) {
        // DOS cuts (or extends) the file at the position.
        if (ftruncate(file->fd, file->position) != 0) {
            return fail(services::ERR_ACCESS_DENIED);
        }
        return services::Result{0, services::ERR_NONE};
    }
    // A DOS file ends below 4 GiB: what lies beyond is not written.
    const size_t room = size_t(POSITION_LIMIT - file->position);
    const size_t wanted = count < room ? count : room;
    size_t done = 0;
    while (done < wanted) {
        const ssize_t put = pwrite(file->fd, bytes + done, wanted - done, file->position + done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A full disk (or a file size limit) is no error on DOS: the
            // count written tells the caller.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || done > 0) {
                break;
            }
            return fail(services::ERR_ACCESS_DENIED);
        }
        if (put == 0) {
            break;
        }
        done += size_t(put);
    }
    file->position += int64_t(done);
    return services::Result{uint16_t(done), services::ERR_NONE};
}

}  // namespace

services::Result install_open_file(int fd, uint8_t attribute, FileOrigin origin) {
    const int handle = free_handle();
    if (handle < 0) {
        close(fd);
        return fail(services::ERR_TOO_MANY_OPEN_FILES);
    }
    if ((attribute & services::ATTR_READ_ONLY) != 0) {
        // The handle stays writable; only later opens see the file read-only.
        struct stat status {};
        if (fstat(fd, &status) == 0) {
            fchmod(fd, status.st_mode & 07777 & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
        }
    }
    // An emptied file takes the new attribute too, so old hidden and system
    // bits go unless asked for again.
    if (origin == FileOrigin::EMPTIED ||
        (attribute & (services::ATTR_HIDDEN | services::ATTR_SYSTEM)) != 0) {
        store_hidden_system(fd, attribute);
    }
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    file->access = services::OPEN_READ_WRITE;
    return install(handle, std::move(file));
}

std::vector<InheritedFile> files_handed_on() {
    std::vector<InheritedFile> files;
    for (size_t handle = FIRST_INHERITED_HANDLE; handle < HANDLE_COUNT; ++handle) {
        const OpenFile* file = g_handles[handle].get();
        // A device stays behind: a PRN handle's print job is this process's.
        if (file == nullptr || file->fd < 0 || file->device != Device::NONE || !file->inheritable) {
            continue;
        }
        // A pointer before the start cannot be put there: the open file
        // holds 0, and keeps it unless the child moves it.
        if (lseek(file->fd, file->position < 0 ? 0 : file->position, SEEK_SET) < 0) {
            continue;
        }
        files.push_back(InheritedFile{uint8_t(handle), file->fd, file->access, file->position});
    }
    return files;
}

void files_taken_back(const std::vector<InheritedFile>& files) {
    for (const InheritedFile& handed : files) {
        OpenFile* file = file_of(handed.handle);
        if (file == nullptr || file->fd != handed.fd) {
            continue;
        }
        const off_t now = lseek(file->fd, 0, SEEK_CUR);
        if (now >= 0 && now != (handed.position < 0 ? 0 : handed.position)) {
            file->position = now;
        }
    }
}

void files_inherit(const std::vector<InheritedFile>& files) {
    for (const InheritedFile& handed : files) {
        // Only a file: never a descriptor of the machine's own (a drive's
        // root, the pipe of life), which closing the handle would close.
        struct stat status {};
        if (handed.handle < FIRST_INHERITED_HANDLE || handed.handle >= HANDLE_COUNT ||
            g_handles[handed.handle] || fstat(handed.fd, &status) != 0 ||
            !S_ISREG(status.st_mode) || fcntl(handed.fd, F_SETFD, FD_CLOEXEC) != 0) {
            continue;
        }
        // Handles of one open file (duplicates) stay one open file here.
        FilePointer shared;
        for (const FilePointer& slot : g_handles) {
            if (slot && slot->inherited && slot->fd == handed.fd) {
                shared = slot;
            }
        }
        if (!shared) {
            shared = std::make_shared<OpenFile>();
            shared->fd = handed.fd;
            shared->access = handed.access;
            shared->position = handed.position;
            shared->inherited = true;
        }
        g_handles[handed.handle] = std::move(shared);
    }
}

void files_close_all() {
    for (FilePointer& slot : g_handles) {
        slot.reset();
    }
    g_print_job_due = false;
    printer_job_end();
}

uint32_t drives_with_open_files() {
    // Where each drive's disk is now, by its held descriptor, as the kernel
    // names an open file by where it is now.
    std::array<std::string, DRIVE_COUNT> roots;
    for (size_t d = 0; d < roots.size(); ++d) {
        if (system_state().drives[d].mounted) {
            roots[d] = held_root_location(system_state().drives[d].disk());
        }
    }
    uint32_t drives = 0;
    for (const FilePointer& file : g_handles) {
        if (!file || file->fd < 0) {
            continue;
        }
        char target[PATH_MAX];
        const std::string link = "/proc/self/fd/" + std::to_string(file->fd);
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        const std::string_view path(target, size_t(length));
        for (size_t d = 0; d < roots.size(); ++d) {
            const std::string& root = roots[d];
            if (!root.empty() && path.size() > root.size() &&
                path.compare(0, root.size(), root) == 0 &&
                (root == "/" || path[root.size()] == '/')) {
                drives |= 1u << d;
            }
        }
    }
    return drives;
}

void files_start() {
    files_close_all();
    find_start();
    // Standard input, output and error share one open CON, as on DOS.
    const FilePointer console = device_file(Device::CON);
    g_handles[services::HANDLE_STDIN] = console;
    g_handles[services::HANDLE_STDOUT] = console;
    g_handles[services::HANDLE_STDERR] = console;
    g_handles[services::HANDLE_STDAUX] = device_file(Device::AUX);
    g_handles[services::HANDLE_STDPRN] = device_file(Device::PRN);
}

}  // namespace host

namespace services {

Result close_handle(uint16_t handle) {
    if (host::file_of(handle) == nullptr) {
        return host::fail(ERR_INVALID_HANDLE);
    }
    host::g_handles[handle].reset();
    host::end_print_job_if_due();
    return Result{0, ERR_NONE};
}

Result read_handle(uint16_t handle, void* buffer, uint16_t count) {
    return host::read_into(handle, static_cast<uint8_t*>(buffer), count);
}

Result read_handle_far(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    uint8_t* at = host::far_span(segment, offset, count);
    if (at == nullptr) {
        return host::fail(host::file_of(handle) ? ERR_ACCESS_DENIED : ERR_INVALID_HANDLE);
    }
    return host::read_into(handle, at, count);
}

Result write_handle(uint16_t handle, const void* buffer, uint16_t count) {
    return host::write_from(handle, static_cast<const uint8_t*>(buffer), count);
}

Result write_handle_far(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    const uint8_t* at = host::far_span(segment, offset, count);
    if (at == nullptr) {
        return host::fail(host::file_of(handle) ? ERR_ACCESS_DENIED : ERR_INVALID_HANDLE);
    }
    return host::write_from(handle, at, count);
}

LongResult seek_handle(uint16_t handle, int32_t distance, SeekOrigin origin) {
    host::OpenFile* file = host::file_of(handle);
    if (file == nullptr) {
        return LongResult{0, ERR_INVALID_HANDLE};
    }
    if (origin > SEEK_FROM_END) {
        return LongResult{0, ERR_INVALID_FUNCTION};
    }
    if (file->device != host::Device::NONE) {
        return LongResult{0, ERR_NONE};
    }
    int64_t base = 0;
    if (origin == SEEK_FROM_CURRENT) {
        base = file->position;
    } else if (origin == SEEK_FROM_END) {
        struct stat status {};
        if (fstat(file->fd, &status) != 0) {
            return LongResult{0, ERR_ACCESS_DENIED};
        }
        base = status.st_size;
    }
    // DOS keeps the pointer in 32 bits: it wraps above, and below the start
    // it is kept (and reported as DOS reports it) for the next I/O to refuse.
    int64_t position = base + distance;
    if (position > host::POSITION_LIMIT) {
        position &= host::POSITION_LIMIT;
    }
    file->position = position;
    return LongResult{uint32_t(position), ERR_NONE};
}

Result duplicate_handle(uint16_t handle) {
    if (host::file_of(handle) == nullptr) {
        return host::fail(ERR_INVALID_HANDLE);
    }
    const int copy = host::free_handle();
    if (copy < 0) {
        return host::fail(ERR_TOO_MANY_OPEN_FILES);
    }
    return host::install(copy, host::g_handles[handle]);
}

Result force_duplicate_handle(uint16_t handle, uint16_t target) {
    if (host::file_of(handle) == nullptr || target >= host::HANDLE_COUNT) {
        return host::fail(ERR_INVALID_HANDLE);
    }
    if (handle != target) {
        // Copy first: closing the target must not drop the last reference
        // of the file being duplicated.
        host::FilePointer file = host::g_handles[handle];
        host::g_handles[target].reset();
        host::g_handles[target] = std::move(file);
        host::end_print_job_if_due();
    }
    return Result{target, ERR_NONE};
}

FileStamp get_file_stamp(uint16_t handle) {
    host::OpenFile* file = host::file_of(handle);
    if (file == nullptr) {
        return FileStamp{0, 0, ERR_INVALID_HANDLE};
    }
    time_t when = time(nullptr);  // a device is as new as the moment
    if (file->device == host::Device::NONE) {
        struct stat status {};
        if (fstat(file->fd, &status) != 0) {
            return FileStamp{0, 0, ERR_ACCESS_DENIED};
        }
        when = status.st_mtime;
    }
    const host::PackedStamp stamp = host::pack_dos_stamp(when);
    return FileStamp{stamp.time, stamp.date, ERR_NONE};
}

Result set_file_stamp(uint16_t handle, uint16_t time, uint16_t date) {
    host::OpenFile* file = host::file_of(handle);
    if (file == nullptr) {
        return host::fail(ERR_INVALID_HANDLE);
    }
    if (file->device != host::Device::NONE) {
        return Result{0, ERR_NONE};
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = host::unpack_dos_stamp(host::PackedStamp{time, date});
    times[1].tv_nsec = 0;
    host::end_if_launcher_gone();
    if (futimens(file->fd, times) != 0) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    return Result{0, ERR_NONE};
}

}  // namespace services
