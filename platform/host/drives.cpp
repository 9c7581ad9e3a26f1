// Drives and directory entries: select drive (0Eh), current drive (19h),
// make directory (39h), remove directory (3Ah), change directory (3Bh),
// current directory (47h), delete (41h) and rename (56h).
//
// A drive letter without a mounted directory gives 3 (path not found) from
// every service that takes a path, 3Bh included, and 15 (invalid drive) from
// 47h, which takes a drive number.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/dos_attributes.h"
#include "platform/host/dos_paths.h"
#include "platform/host/launcher_alive.h"
#include "platform/host/system_state.h"
#include "platform/host/temporary_files.h"
#include "platform/services.h"

namespace host {
namespace {

// A directory new entries may be made in or removed from: DOS has no
// permission but the read-only bit, so only the mode's write bits count.
bool directory_writable(const DosPath& path) {
    struct stat status {};
    return place_status(path, status) && !mode_is_read_only(status.st_mode);
}

services::Result fail(uint16_t error) {
    return services::Result{0, error};
}

}  // namespace
}  // namespace host

namespace services {

void select_drive(uint8_t drive) {
    if (host::drive_is_mounted(drive)) {
        host::system_state().current_drive = drive;
    }
}

uint8_t current_drive() {
    return host::system_state().current_drive;
}

Result make_directory(const char* text) {
    const host::DosPath path = host::resolve_path(text, host::Wildcards::REFUSED);
    if (path.error != 0) {
        return host::fail(path.error);
    }
    if (!path.has_name || path.device != host::Device::NONE || path.exists) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    std::vector<host::DosName> full = path.directory;
    full.push_back(path.name);
    if (host::dos_directory_text(full).size() > host::DOS_DIRECTORY_TEXT_MAX) {
        return host::fail(ERR_PATH_NOT_FOUND);
    }
    if (!host::directory_writable(path)) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    host::end_if_launcher_gone();  // a drive changes only for a running machine
    if (mkdirat(path.place.fd(), path.entry_name.c_str(), 0777) != 0) {
        return host::fail(errno == ENOENT ? ERR_PATH_NOT_FOUND : ERR_ACCESS_DENIED);
    }
    return Result{0, ERR_NONE};
}

Result remove_directory(const char* text) {
    const host::DosPath path = host::resolve_path(text, host::Wildcards::REFUSED);
    if (path.error != 0) {
        return host::fail(path.error);
    }
    if (!path.has_name) {
        return host::fail(ERR_ACCESS_DENIED);  // the root, or a directory by itself
    }
    if (path.device != host::Device::NONE || !path.exists || !S_ISDIR(path.status.st_mode)) {
        return host::fail(ERR_PATH_NOT_FOUND);
    }
    std::vector<host::DosName> full = path.directory;
    full.push_back(path.name);
    if (host::dos_directory_text(full) ==
        host::system_state().drives[path.drive].current_directory) {
        return host::fail(ERR_CURRENT_DIRECTORY);
    }
    // A link is no directory of the drive's own to remove.
    if (path.is_link || !host::directory_writable(path)) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    host::end_if_launcher_gone();
    if (unlinkat(path.place.fd(), path.entry_name.c_str(), AT_REMOVEDIR) != 0) {
        return host::fail(errno == ENOENT ? ERR_PATH_NOT_FOUND : ERR_ACCESS_DENIED);
    }
    return Result{0, ERR_NONE};
}

Result change_directory(const char* text) {
    const host::DosPath path = host::resolve_path(text, host::Wildcards::REFUSED);
    if (path.error != 0) {
        return host::fail(ERR_PATH_NOT_FOUND);
    }
    std::vector<host::DosName> full = path.directory;
    if (path.has_name) {
        if (path.device != host::Device::NONE || !path.exists || !S_ISDIR(path.status.st_mode)) {
            return host::fail(ERR_PATH_NOT_FOUND);
        }
        full.push_back(path.name);
    }
    const std::string directory = host::dos_directory_text(full);
    if (directory.size() > host::DOS_DIRECTORY_TEXT_MAX) {
        return host::fail(ERR_PATH_NOT_FOUND);
    }
    host::system_state().drives[path.drive].current_directory = directory;
    return Result{0, ERR_NONE};
}

Result current_directory(uint8_t drive, char* buffer64) {
    const uint8_t index = drive == 0 ? host::system_state().current_drive : uint8_t(drive - 1);
    if (!host::drive_is_mounted(index)) {
        return host::fail(ERR_INVALID_DRIVE);
    }
    if (buffer64 != nullptr) {
        // The text is kept within 63 characters; the cut guards the buffer
        // all the same.
        const std::string& text = host::system_state().drives[index].current_directory;
        const size_t length = std::min(text.size(), size_t(63));
        memcpy(buffer64, text.data(), length);
        buffer64[length] = '\0';
    }
    return Result{0x0100, ERR_NONE};  // DOS leaves 0100h in AX
}

Result delete_file(const char* text) {
    const host::DosPath path = host::resolve_path(text, host::Wildcards::REFUSED);
    if (path.error != 0) {
        return host::fail(path.error);
    }
    if (!path.has_name) {
        return host::fail(ERR_ACCESS_DENIED);  // a directory
    }
    if (!path.exists || path.device != host::Device::NONE) {
        return host::fail(ERR_FILE_NOT_FOUND);  // a device is no file to remove
    }
    if (S_ISDIR(path.status.st_mode) || host::mode_is_read_only(path.status.st_mode) ||
        !host::directory_writable(path)) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    // A temporary file another program is writing stays its own. The look
    // at it gives the identity a hold of this program's is released by.
    host::HoldCheck check;
    if (!path.is_link) {
        check = host::check_hold(path.place, path.entry_name, &path.status);
        if (check.held_by_another) {
            return host::fail(ERR_ACCESS_DENIED);
        }
    }
    struct stat& identity = check.identity;
    const bool known = check.known || host::file_identity(path.place, path.entry_name, identity);
    host::end_if_launcher_gone();
    if (unlinkat(path.place.fd(), path.entry_name.c_str(), 0) != 0) {
        return host::fail(errno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_ACCESS_DENIED);
    }
    if (known) {
        host::release_hold(identity);
    }
    return Result{0, ERR_NONE};
}

Result rename_file(const char* old_text, const char* new_text) {
    const host::DosPath from = host::resolve_path(old_text, host::Wildcards::REFUSED);
    if (from.error != 0) {
        return host::fail(from.error);
    }
    const host::DosPath to = host::resolve_path(new_text, host::Wildcards::REFUSED);
    if (to.error != 0) {
        return host::fail(to.error);
    }
    if (from.drive != to.drive) {
        return host::fail(ERR_NOT_SAME_DEVICE);
    }
    if (!from.has_name || !to.has_name || from.device != host::Device::NONE ||
        to.device != host::Device::NONE) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    if (!from.exists) {
        return host::fail(ERR_FILE_NOT_FOUND);
    }
    // A directory is renamed in its own parent only: moved elsewhere it
    // could land inside itself.
    const bool moved_directory =
        S_ISDIR(from.status.st_mode) && from.directory_host != to.directory_host;
    if (moved_directory || to.exists || !host::directory_writable(from) ||
        !host::directory_writable(to)) {
        return host::fail(ERR_ACCESS_DENIED);
    }
    host::HoldCheck check;
    if (!from.is_link) {
        check = host::check_hold(from.place, from.entry_name, &from.status);
        if (check.held_by_another) {
            return host::fail(ERR_ACCESS_DENIED);
        }
    }
    struct stat& identity = check.identity;
    const bool known = check.known || host::file_identity(from.place, from.entry_name, identity);
    host::end_if_launcher_gone();
    // RENAME_NOREPLACE: a name that appeared since the look-up is not overwritten.
    const int from_fd = from.place.fd();
    const int to_fd = to.place.fd();
    if (renameat2(from_fd, from.entry_name.c_str(), to_fd, to.entry_name.c_str(),
                  RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL ||
            renameat(from_fd, from.entry_name.c_str(), to_fd, to.entry_name.c_str()) != 0) {
            return host::fail(errno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_ACCESS_DENIED);
        }
    }
    // A temporary file that takes a name of its own is one no longer.
    if (known) {
        host::release_hold(identity);
    }
    return Result{0, ERR_NONE};
}

}  // namespace services
