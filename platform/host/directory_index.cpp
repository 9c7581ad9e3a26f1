// Indexes of host directories by DOS name, kept by inotify notices.
#include "platform/host/directory_index.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_walk.h"

namespace host {
namespace {

// How many directories keep an index at once (one inotify watch each); the
// least recently used one goes to make room.
constexpr size_t INDEXES_KEPT_MAX = 32;

// The changes that add or take away a name, and the directory's own end.
constexpr uint32_t WATCHED_CHANGES =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

struct DirectoryIndex {
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    unsigned long long last_used = 0;
    std::map<DosName, std::vector<std::string>> names;  // each list in byte order
};

struct Indexes {
    int notices = -1;             // the inotify descriptor, -1 before the first index
    bool unavailable = false;     // inotify cannot be had in this process
    unsigned long long uses = 0;  // look-ups answered, the clock of last_used
    std::vector<DirectoryIndex> kept;
    DirectoryIndexCounts counts;
};

// Set in the child by fork: the queue the indexes were kept by is the
// parent's.
bool g_forked = false;

// The indexes of this process; a forked child starts its own.
Indexes& indexes() {
    static Indexes held;
    static const bool fork_noted = [] {
        return pthread_atfork(nullptr, nullptr, [] { g_forked = true; }) == 0;
    }();
    if (g_forked || !fork_noted) {
        // A fork shares the parent's queue: reading it here would take the
        // parent's notices away, so this process gives its copy up unread.
        if (held.notices >= 0) {
            close(held.notices);
        }
        held = Indexes{};
        held.unavailable = !fork_noted;  // a fork could not be told
        g_forked = false;
    }
    return held;
}

void forget_all(Indexes& state) {
    if (state.notices >= 0) {
        close(state.notices);
    }
    state.notices = -1;
    state.kept.clear();
}

DirectoryIndex* index_of_watch(Indexes& state, int watch) {
    for (DirectoryIndex& index : state.kept) {
        if (index.watch == watch) {
            return &index;
        }
    }
    return nullptr;
}

void forget(Indexes& state, DirectoryIndex* index, bool remove_watch) {
    if (remove_watch) {
        inotify_rm_watch(state.notices, index->watch);
    }
    state.kept.erase(state.kept.begin() + (index - state.kept.data()));
}

void add_name(DirectoryIndex& index, const std::string& host_name) {
    DosName name;
    if (!parse_host_name(host_name, name)) {
        return;  // DOS never sees it
    }
    std::vector<std::string>& spellings = index.names[name];
    const auto at = std::lower_bound(spellings.begin(), spellings.end(), host_name);
    if (at == spellings.end() || *at != host_name) {
        spellings.insert(at, host_name);
    }
}

void remove_name(DirectoryIndex& index, const std::string& host_name) {
    DosName name;
    if (!parse_host_name(host_name, name)) {
        return;
    }
    const auto found = index.names.find(name);
    if (found == index.names.end()) {
        return;
    }
    std::vector<std::string>& spellings = found->second;
    spellings.erase(std::remove(spellings.begin(), spellings.end(), host_name), spellings.end());
    if (spellings.empty()) {
        index.names.erase(found);
    }
}

// Applies one notice; false when notices were lost and every index must go.
bool apply_notice(Indexes& state, const inotify_event& notice) {
    if ((notice.mask & IN_Q_OVERFLOW) != 0) {
        return false;
    }
    DirectoryIndex* index = index_of_watch(state, notice.wd);
    if (index == nullptr) {
        return true;  // a watch given up before its last notices were read
    }
    if ((notice.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
        forget(state, index, (notice.mask & IN_IGNORED) == 0);
        return true;
    }
    // The name field is padded with NULs to its length.
    const std::string host_name(notice.name, strnlen(notice.name, notice.len));
    if ((notice.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        add_name(*index, host_name);
    } else if ((notice.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        remove_name(*index, host_name);
    }
    return true;
}

// Applies every notice queued so far.
void read_notices(Indexes& state) {
    alignas(inotify_event) char buffer[16 * 1024];
    while (state.notices >= 0) {
        const ssize_t length = read(state.notices, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN) {
                forget_all(state);  // the queue can no longer be read: nothing is known
            }
            return;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
            if (!apply_notice(state, *notice)) {
                forget_all(state);
                return;
            }
            at += ssize_t(sizeof(inotify_event) + notice->len);
        }
        // A read stops early only when the next notice would not fit: with
        // room for the longest left over, the queue was empty.
        if (size_t(length) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
            return;
        }
    }
}

// Reads the names of the directory, each host name that is a DOS name with
// its DOS form; false when it cannot be read.
template <typename Visit>
bool read_names(int directory_fd, size_t& entries, Visit visit) {
    const int fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        close(fd);
        return false;
    }
    entries = 0;
    while (const dirent* item = readdir(stream)) {
        ++entries;
        DosName name;
        if (parse_host_name(item->d_name, name)) {
            visit(name, item->d_name);
        }
    }
    closedir(stream);
    return true;
}

// Starts the index of a large directory: the watch first, then the listing,
// so that a change made while it is read arrives as a notice after it. Null
// when the directory cannot be indexed.
DirectoryIndex* start_index(Indexes& state, int directory_fd, const struct stat& status) {
    struct statfs file_system {};
    if (state.unavailable || fstatfs(directory_fd, &file_system) != 0 ||
        !file_system_is_indexed(file_system.f_type)) {
        return nullptr;
    }
    if (state.notices < 0) {
        state.notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (state.notices < 0) {
            state.unavailable = true;
            return nullptr;
        }
    }
    if (state.kept.size() >= INDEXES_KEPT_MAX) {
        auto oldest = std::min_element(state.kept.begin(), state.kept.end(),
                                       [](const DirectoryIndex& a, const DirectoryIndex& b) {
                                           return a.last_used < b.last_used;
                                       });
        forget(state, &*oldest, true);
    }
    // The directory itself, by its descriptor: no path is looked up again.
    const int watch = inotify_add_watch(state.notices, descriptor_path(directory_fd, ".").c_str(),
                                        WATCHED_CHANGES);
    if (watch < 0) {
        return nullptr;
    }
    // A watch of an inode already watched comes back with the same number;
    // its index (if any) is replaced by the fresh listing.
    if (DirectoryIndex* earlier = index_of_watch(state, watch)) {
        forget(state, earlier, false);
    }
    DirectoryIndex index;
    index.device = status.st_dev;
    index.inode = status.st_ino;
    index.watch = watch;
    size_t entries = 0;
    ++state.counts.directories_read;
    std::vector<std::pair<DosName, std::string>> listed;
    if (!read_names(directory_fd, entries, [&](const DosName& name, const char* host_name) {
            listed.emplace_back(name, host_name);
        })) {
        inotify_rm_watch(state.notices, watch);
        return nullptr;
    }
    std::sort(listed.begin(), listed.end());
    for (auto& [name, host_name] : listed) {
        index.names[name].push_back(std::move(host_name));
    }
    state.kept.push_back(std::move(index));
    return &state.kept.back();
}

}  // namespace

bool file_system_is_indexed(__fsword_t type) {
    switch (static_cast<unsigned long>(type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x4D44:      // msdos, vfat
    case 0x2011BAB0:  // exfat
        return true;
    default:
        // Network and user-space file systems change behind the kernel's
        // back; an overlay's layers can be changed beneath it.
        return false;
    }
}

bool host_names_of(int directory_fd, const DosName& name, std::vector<std::string>& names,
                   struct stat* directory_status, bool status_known) {
    names.clear();
    Indexes& state = indexes();
    read_notices(state);
    // A descriptor's device and inode never change: a status the caller took
    // of it finds its index as well as a fresh one.
    struct stat status {};
    if (status_known && directory_status != nullptr) {
        status = *directory_status;
    } else if (fstat(directory_fd, &status) != 0) {
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        return false;
    }
    if (directory_status != nullptr) {
        *directory_status = status;
    }
    DirectoryIndex* index = nullptr;
    for (DirectoryIndex& kept : state.kept) {
        if (kept.device == status.st_dev && kept.inode == status.st_ino) {
            index = &kept;
            break;
        }
    }
    if (index == nullptr) {
        index = start_index(state, directory_fd, status);
    }
    if (index == nullptr) {
        // No index can be had here: the directory is read for this look-up.
        size_t entries = 0;
        ++state.counts.directories_read;
        if (!read_names(directory_fd, entries, [&](const DosName& listed, const char* host_name) {
                if (listed == name) {
                    names.emplace_back(host_name);
                }
            })) {
            return false;
        }
        std::sort(names.begin(), names.end());
        return true;
    }
    index->last_used = ++state.uses;
    const auto found = index->names.find(name);
    if (found != index->names.end()) {
        names = found->second;
    } else {
        names.clear();
    }
    return true;
}

DirectoryIndexCounts directory_index_counts() {
    Indexes& state = indexes();
    read_notices(state);
    DirectoryIndexCounts counts = state.counts;
    counts.indexes_kept = state.kept.size();
    return counts;
}

}  // namespace host
