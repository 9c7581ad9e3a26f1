// The places of the last walks, kept open and checked before each use.
#include "platform/host/kept_places.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/vfs.h>
#include <utility>

#include "platform/host/directory_index.h"

namespace host {
namespace {

// Walks go on through a few directories at a time (an unpacker's work
// directory and its destination, a copy's source and target).
constexpr size_t PLACES_KEPT_MAX = 8;

struct Identity {
    dev_t device;
    ino_t inode;
};

struct KeptPlace {
    int root_fd;
    std::string root_path;
    std::vector<DosName> directory;
    HostPlace place;
    std::vector<Identity> levels;  // of each directory below the root, from the top
    unsigned long long last_used;
};

// The places kept, in no order; the least recently used one makes room.
std::vector<KeptPlace> g_kept;
// Uses so far, the clock of last_used.
unsigned long long g_uses = 0;
// What kept_place_counts reports to the tests.
KeptPlaceCounts g_counts;

KeptPlace* find_kept(int root_fd, const std::string& root_path,
                     const std::vector<DosName>& directory) {
    for (KeptPlace& kept : g_kept) {
        if (kept.root_fd == root_fd && kept.directory == directory && kept.root_path == root_path) {
            return &kept;
        }
    }
    return nullptr;
}

void forget(KeptPlace* kept) {
    g_kept.erase(g_kept.begin() + (kept - g_kept.data()));
}

// True when each directory of the place is what its name in the one above
// leads to now; status is the last one's.
bool still_the_way(const KeptPlace& kept, struct stat& status) {
    const HostPlace& place = kept.place;
    for (size_t level = 1; level <= place.depth(); ++level) {
        struct stat now {};
        if (fstatat(place.fd_at(level - 1), place.name_at(level).c_str(), &now,
                    AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(now.st_mode) || now.st_dev != kept.levels[level - 1].device ||
            now.st_ino != kept.levels[level - 1].inode) {
            return false;
        }
        status = now;
    }
    return true;
}

}  // namespace

bool kept_place(int root_fd, const std::string& root_path, const std::vector<DosName>& directory,
                HostPlace& place, struct stat& status) {
    KeptPlace* kept = find_kept(root_fd, root_path, directory);
    if (kept == nullptr) {
        return false;
    }
    if (!still_the_way(*kept, status)) {
        forget(kept);
        ++g_counts.forgotten;
        return false;
    }
    kept->last_used = ++g_uses;
    ++g_counts.used;
    place = kept->place;
    return true;
}

void keep_place(int root_fd, const std::string& root_path, const std::vector<DosName>& directory,
                const HostPlace& place) {
    if (directory.empty() || place.depth() != directory.size() || place.fd_at(0) != root_fd) {
        return;
    }
    std::vector<Identity> levels;
    for (size_t level = 1; level <= place.depth(); ++level) {
        struct stat status {};
        struct statfs file_system {};
        if (fstat(place.fd_at(level), &status) != 0 || !S_ISDIR(status.st_mode) ||
            fstatfs(place.fd_at(level), &file_system) != 0 ||
            !file_system_is_indexed(file_system.f_type)) {
            return;
        }
        levels.push_back(Identity{status.st_dev, status.st_ino});
    }
    if (KeptPlace* earlier = find_kept(root_fd, root_path, directory)) {
        forget(earlier);
    }
    if (g_kept.size() >= PLACES_KEPT_MAX) {
        forget(&*std::min_element(
            g_kept.begin(), g_kept.end(),
            [](const KeptPlace& a, const KeptPlace& b) { return a.last_used < b.last_used; }));
    }
    g_kept.push_back(KeptPlace{root_fd, root_path, directory, place, std::move(levels), ++g_uses});
}

void forget_kept_places() {
    g_kept.clear();
}

KeptPlaceCounts kept_place_counts() {
    return g_counts;
}

}  // namespace host
