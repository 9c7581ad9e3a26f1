// The held disk roots and the disk change.
#include "platform/host/disks.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files.h"
#include "platform/host/kept_places.h"

namespace host {
namespace {

// Where an open descriptor leads, from the kernel's own record of it.
bool descriptor_target(int fd, std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink adds no NUL and cuts a long target without an error, so a length that fills the
    // buffer may be a cut path and is refused. A target that does not begin with '/', such as a
    // pipe's, is no place in the file tree.
    if (length <= 0 || size_t(length) >= sizeof buffer || buffer[0] != '/') {
        return false;
    }
    path.assign(buffer, size_t(length));
    return true;
}

// The last name of a host path: how a disk is named to the person.
std::string disk_label(const std::string& host_path) {
    const size_t slash = host_path.find_last_of('/');
    const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    // A path that ends in a slash has nothing after it, so the whole path stands in: "/" stays
    // "/", while "/srv/CONTROL" gives "CONTROL".
    return name.empty() ? host_path : name;
}

}  // namespace

bool hold_disk_root(const std::string& path, DiskRoot& disk, std::string& error) {
    // O_PATH asks for no right to read the directory: the descriptor only marks the place that
    // later look-ups start from. O_DIRECTORY makes the open fail with ENOTDIR on anything else.
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOTDIR ? "not a directory" : std::strerror(errno);
        return false;
    }
    std::string canonical;
    if (!descriptor_target(fd, canonical)) {
        ::close(fd);
        error = "its place on the host cannot be read";
        return false;
    }
    // Set only once nothing can fail, so a refused path leaves disk as it was. From here disk owns
    // the descriptor, and release_held_roots closes it.
    disk = DiskRoot{canonical, fd};
    return true;
}

std::string held_root_location(const DiskRoot& disk) {
    std::string path;
    return disk.fd >= 0 && descriptor_target(disk.fd, path) ? path : std::string();
}

bool adopt_held_roots(const SystemState& state, std::string& error) {
    for (size_t d = 0; d < state.drives.size(); ++d) {
        const DriveState& drive = state.drives[d];
        if (!drive.mounted) {
            continue;
        }
        for (const DiskRoot& disk : drive.disks) {
            struct stat status {};
            // A number from the state proves nothing by itself: fstat fails when it is not open
            // here, and the mode test catches one open on something other than a directory. The
            // flag is set last, on a descriptor already checked.
            if (disk.fd < 0 || ::fstat(disk.fd, &status) != 0 || !S_ISDIR(status.st_mode) ||
                ::fcntl(disk.fd, F_SETFD, FD_CLOEXEC) != 0) {
                error = std::string("drive ") + char('A' + d) + ": is not held open (" +
                        disk.host_path + ")";
                return false;
            }
        }
    }
    return true;
}

std::vector<int> held_root_descriptors(const SystemState& state) {
    std::vector<int> held;
    for (const DriveState& drive : state.drives) {
        if (drive.mounted) {
            for (const DiskRoot& disk : drive.disks) {
                if (disk.fd >= 0) {
                    // Only the number is handed out; the state still owns the descriptor.
                    held.push_back(disk.fd);
                }
            }
        }
    }
    return held;
}

void release_held_roots(DriveState& drive) {
    // The places kept open below these roots go with them, before a root's
    // descriptor number can come back as another directory's.
    forget_kept_places();
    for (DiskRoot& disk : drive.disks) {
        if (disk.fd >= 0) {
            ::close(disk.fd);
            // With -1 in place a second release passes over this disk, and cannot close a number
            // the kernel has since given to another file.
            disk.fd = -1;
        }
    }
}

void release_held_roots(SystemState& state) {
    for (DriveState& drive : state.drives) {
        release_held_roots(drive);
    }
}

DiskChange change_disks() {
    SystemState& state = system_state();
    // One bit for each drive, A: in bit 0, so B: and C: together give 6. The drives are gathered
    // before any is touched, which lets one open file refuse the whole change.
    uint32_t changing = 0;
    for (size_t d = 0; d < state.drives.size(); ++d) {
        if (state.drives[d].mounted && state.drives[d].disks.size() > 1) {
            changing |= 1u << d;
        }
    }
    if (changing == 0) {
        return DiskChange::NO_DRIVE_CHANGES;
    }
    // Both masks must number the drives as changing does. An open file on a drive outside changing
    // does not count.
    if (((state.drives_held_by_parents | drives_with_open_files()) & changing) != 0) {
        return DiskChange::FILE_OPEN;
    }
    for (size_t d = 0; d < state.drives.size(); ++d) {
        if ((changing & (1u << d)) != 0) {
            DriveState& drive = state.drives[d];
            // disk_in_drive counts from 0: of two disks, 0 goes to 1, and 1 to (1 + 1) % 2 = 0.
            // The divisor is at least 2, since changing holds no other drives.
            drive.disk_in_drive = uint32_t((drive.disk_in_drive + 1) % drive.disks.size());
            // Another disk has other directories: the drive starts at its root.
            drive.current_directory.clear();
        }
    }
    return DiskChange::CHANGED;
}

std::string disks_in_drives() {
    std::string line;
    const SystemState& state = system_state();
    for (size_t d = 0; d < state.drives.size(); ++d) {
        const DriveState& drive = state.drives[d];
        if (drive.mounted && drive.disks.size() > 1) {
            line += line.empty() ? "" : "; ";
            // The person counts disks from 1, so index 1 of two reads "disk 2 of 2".
            line += std::string(1, char('A' + d)) + ": " + disk_label(drive.host_root()) +
                    ", disk " + std::to_string(drive.disk_in_drive + 1) + " of " +
                    std::to_string(drive.disks.size());
        }
    }
    return line;
}

}  // namespace host
