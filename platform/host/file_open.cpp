// Making and opening a file by its DOS path: create (3Ch) and open (3Dh),
// which give the file a handle of this process's table (files.cpp).
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/dos_attributes.h"
#include "platform/host/dos_paths.h"
#include "platform/host/files.h"
#include "platform/host/handle_table.h"
#include "platform/host/launcher_alive.h"
#include "platform/services.h"

namespace {

// Bit 7 of an open's mode: the handle is not inherited by children.
constexpr uint8_t OPEN_NO_INHERIT = 0x80;

}  // namespace

namespace services {

namespace {

// What a create and an open begin with: path := text resolved (no
// wildcards), and the free handle the file is to take, as the value.
Result resolve_with_handle(const char* text, host::DosPath& path) {
    path = host::resolve_path(text, host::Wildcards::REFUSED);
    if (path.error != 0) {
        return host::fail(path.error);
    }
    const int handle = host::free_handle();
    if (handle < 0) {
        return host::fail(ERR_TOO_MANY_OPEN_FILES);
    }
    return Result{uint16_t(handle), ERR_NONE};
}

// 3Ch, and 5Bh when only_new: a name already there is refused, never emptied.
Result create(const char* text, uint8_t attribute, bool only_new) {
    host::DosPath path;
    const Result taken = resolve_with_handle(text, path);
    if (!taken.ok()) {
        return taken;
    }
    const int handle = taken.value;
    if (path.device != host::Device::NONE) {
        return host::install(handle, host::device_file(path.device));
    }
    if (!path.has_name || (attribute & (ATTR_VOLUME | ATTR_DIRECTORY)) != 0) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    if (only_new && path.exists) {
        return host::fail(ERR_FILE_EXISTS);
    }
    host::end_if_launcher_gone();  // a file is emptied or made only for a running machine
    int fd;
    const host::FileOrigin origin =
        path.exists ? host::FileOrigin::EMPTIED : host::FileOrigin::JUST_MADE;
    if (path.exists) {
        if (S_ISDIR(path.status.st_mode) || host::mode_is_read_only(path.status.st_mode)) {
            return host::fail(ERR_ACCESS_DENIED);
        }
        // Emptied only once it is known to be a file the drive may change.
        fd = host::open_written_file(path.target, O_RDWR);
        if (fd >= 0 && ftruncate(fd, 0) != 0) {
            close(fd);
            return host::fail(ERR_ACCESS_DENIED);
        }
    } else {
        struct stat directory {};
        if (!host::place_status(path, directory) || host::mode_is_read_only(directory.st_mode)) {
            return host::fail(ERR_ACCESS_DENIED);
        }
        // O_EXCL: an invisible host entry of that name (a link leading out of
        // the drive, for one) is refused, never followed or replaced.
        fd = host::open_at(path.place, path.entry_name, O_RDWR | O_CREAT | O_EXCL, 0666);
    }
    if (fd < 0 && only_new && errno == EEXIST) {
        return host::fail(ERR_FILE_EXISTS);  // made meanwhile, or a host entry DOS does not see
    }
    if (fd < 0) {
        return host::fail(host::error_from_errno(errno, ERR_PATH_NOT_FOUND));
    }
    return host::install_open_file(fd, attribute, origin);
}

}  // namespace

Result create_file(const char* text, uint8_t attribute) {
    return create(text, attribute, false);
}

Result create_new_file(const char* text, uint8_t attribute) {
    return create(text, attribute, true);
}

Result open_file(const char* text, OpenMode mode) {
    // The access code is the low three bits. Of DOS 3's sharing modes (bits
    // 4 to 6) deny-all counts, as a lock on the open file that another
    // deny-all open of the file, in any program, is refused; the others have
    // no meaning here. A handle opened with the no-inherit bit stays this
    // program's: its children do not receive it.
    const uint8_t access = uint8_t(mode) & 0x07;
    const bool deny_all = (uint8_t(mode) & 0x70) == (OPEN_READ_WRITE_DENY_ALL & 0x70);
    if (access > OPEN_READ_WRITE) {
        return host::fail(ERR_INVALID_ACCESS_CODE);
    }
    host::DosPath path;
    const Result taken = resolve_with_handle(text, path);
    if (!taken.ok()) {
        return taken;
    }
    const int handle = taken.value;
    if (path.device != host::Device::NONE) {
        auto file = host::device_file(path.device);
        file->access = access;
        return host::install(handle, std::move(file));
    }
    if (!path.has_name) {
        return host::fail(ERR_ACCESS_DENIED);  // a directory
    }
    if (!path.exists) {
        return host::fail(ERR_FILE_NOT_FOUND);
    }
    if (S_ISDIR(path.status.st_mode) ||
        (access != OPEN_READ && host::mode_is_read_only(path.status.st_mode))) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    const int flags = access == OPEN_READ ? O_RDONLY : access == OPEN_WRITE ? O_WRONLY : O_RDWR;
    const int fd = access == OPEN_READ ? host::open_read_file(path.target)
                                       : host::open_written_file(path.target, flags);
    if (fd < 0) {
        return host::fail(host::error_from_errno(errno, ERR_FILE_NOT_FOUND));
    }
    if (deny_all && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return host::fail(ERR_ACCESS_DENIED);  // what DOS gives for a sharing violation
    }
    auto file = std::make_shared<host::OpenFile>();
    file->fd = fd;
    file->access = access;
    file->inheritable = (uint8_t(mode) & OPEN_NO_INHERIT) == 0;
    return host::install(handle, std::move(file));
}

}  // namespace services
