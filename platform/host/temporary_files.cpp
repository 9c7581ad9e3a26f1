// Create a temporary file (5Ah), and the holds on such files.
#include "platform/host/temporary_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

#include "platform/host/dos_attributes.h"
#include "platform/host/dos_paths.h"
#include "platform/host/files.h"
#include "platform/host/launcher_alive.h"
#include "platform/services.h"

namespace host {
namespace {

constexpr size_t NAME_LENGTH = 8;  // no extension, as DOS makes the names
constexpr int ATTEMPTS = 64;       // names tried before the directory counts as full

struct Hold {
    dev_t device;
    ino_t inode;
    HostFd description;  // carries the lock
};

// The files this program made with 5Ah and still holds.
std::vector<Hold> g_holds;

struct flock whole_file(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long the file grows
    return lock;
}

bool own_hold(const struct stat& identity) {
    for (const Hold& hold : g_holds) {
        if (hold.device == identity.st_dev && hold.inode == identity.st_ino) {
            return true;
        }
    }
    return false;
}

// A name of NAME_LENGTH letters and digits.
std::string made_up_name() {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t random[NAME_LENGTH];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        for (size_t i = 0; i < NAME_LENGTH; ++i) {
            random[i] = uint8_t(rand());
        }
    }
    std::string name;
    for (uint8_t byte : random) {
        name.push_back(LETTERS[byte % (sizeof LETTERS - 1)]);
    }
    return name;
}

// Holds the open file fd: a duplicate of its descriptor, read-locked. The
// lock belongs to the open description, which the duplicate keeps open once
// the program closes its handle, and which a release unlocks, since the
// handle may still have it open then.
bool hold(int fd, const struct stat& made) {
    const HostFd description(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    const struct flock lock = whole_file(F_RDLCK);
    if (!description || fcntl(description.get(), F_OFD_SETLK, &lock) != 0) {
        return false;
    }
    g_holds.push_back(Hold{made.st_dev, made.st_ino, description});
    return true;
}

void unlock(const Hold& hold) {
    const struct flock lock = whole_file(F_UNLCK);
    fcntl(hold.description.get(), F_OFD_SETLK, &lock);
}

}  // namespace

bool file_identity(const HostPlace& place, const std::string& name, struct stat& identity) {
    return fstatat(place.fd(), name.c_str(), &identity, AT_SYMLINK_NOFOLLOW) == 0;
}

HoldCheck check_hold(const HostPlace& place, const std::string& name, const struct stat* named) {
    HoldCheck check;
    // A file of this program's own hold (a member being unpacked, renamed
    // into place) needs no opening: its identity by name settles it.
    if (named != nullptr) {
        check.identity = *named;
    }
    const bool identified = named != nullptr || file_identity(place, name, check.identity);
    if (identified && S_ISREG(check.identity.st_mode) && own_hold(check.identity)) {
        check.known = true;
        return check;
    }
    const HostFd file(open_at(place, name, O_RDONLY | O_NONBLOCK));
    check.known = file && fstat(file.get(), &check.identity) == 0;
    if (!check.known || !S_ISREG(check.identity.st_mode) || own_hold(check.identity)) {
        return check;
    }
    struct flock lock = whole_file(F_WRLCK);
    check.held_by_another = fcntl(file.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    return check;
}

void release_hold(const struct stat& identity) {
    for (auto it = g_holds.begin(); it != g_holds.end(); ++it) {
        if (it->device == identity.st_dev && it->inode == identity.st_ino) {
            unlock(*it);
            g_holds.erase(it);
            return;
        }
    }
}

void release_all_holds() {
    for (const Hold& hold : g_holds) {
        unlock(hold);
    }
    g_holds.clear();
}

}  // namespace host

namespace services {

Result create_temporary_file(char* text, uint8_t attribute) {
    const host::DosPath path = host::resolve_path(text, host::Wildcards::REFUSED);
    if (path.error != 0) {
        return Result{0, path.error};
    }
    if (path.has_name) {
        return Result{0, ERR_PATH_NOT_FOUND};  // no directory named by itself
    }
    struct stat directory {};
    if (!host::place_status(path, directory) || host::mode_is_read_only(directory.st_mode)) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    // The path with the name must still be one DOS can give.
    if (std::strlen(text) + host::NAME_LENGTH > host::DOS_PATH_TEXT_MAX) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    host::end_if_launcher_gone();  // a file is made only for a running machine
    for (int attempt = 0; attempt < host::ATTEMPTS; ++attempt) {
        const std::string name = host::made_up_name();
        // No other spelling of the name may be there either; it is looked
        // for in the directory the file is made in, already open. The name
        // itself is refused by the exclusive create.
        host::DosName dos_name{};
        if (!host::parse_dos_component(name, host::Wildcards::REFUSED, dos_name) ||
            host::dos_name_present_in_other_case(path, dos_name)) {
            continue;
        }
        const int fd = host::open_at(path.place, name, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return Result{0, ERR_ACCESS_DENIED};
        }
        // Held before anyone may take it for a leftover; and still there
        // under its name once held, or made again.
        struct stat made {};
        struct stat named {};
        const bool made_known = fstat(fd, &made) == 0;
        const bool held = made_known && host::hold(fd, made);
        const bool still_ours = made_known && host::file_identity(path.place, name, named) &&
                                made.st_ino == named.st_ino && made.st_dev == named.st_dev;
        if (!held || !still_ours) {
            host::release_hold(made);
            if (still_ours) {
                // Not held (the file system takes no locks): the file this
                // call made goes again; a file someone put in its place stays.
                unlinkat(path.place.fd(), name.c_str(), 0);
            }
            close(fd);
            continue;
        }
        const Result handle = host::install_open_file(fd, attribute, host::FileOrigin::JUST_MADE);
        if (!handle.ok()) {
            host::release_hold(made);
            unlinkat(path.place.fd(), name.c_str(), 0);
            return handle;
        }
        std::memcpy(text + std::strlen(text), name.c_str(), name.size() + 1);
        return handle;
    }
    return Result{0, ERR_ACCESS_DENIED};
}

}  // namespace services
