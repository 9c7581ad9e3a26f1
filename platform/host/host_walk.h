// Walking the host directories of a drive by open descriptors, so that no
// host process can turn a walk outside the drive by swapping a directory for
// a symbolic link while it runs.
//
// A walk starts from the descriptor held of the drive's root and opens each
// directory from the one above it with O_NOFOLLOW; what a later service does
// (open, create, delete, rename, make a directory) is an *at() call on the
// last directory's descriptor. A symbolic link is read, never followed by the
// kernel: its text is walked the same way, from the link's own directory (or
// from the root, for an absolute text that names a place below the drive's
// root), and a link whose walk leaves the drive at any point leads nowhere.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace host {

// An open host descriptor, shared by copies and closed with the last.
class HostFd {
  public:
    HostFd() = default;
    // Takes fd over (a negative fd makes an empty HostFd).
    explicit HostFd(int fd);
    // Uses fd without taking it over: one held open by someone else for at
    // least as long as the HostFd and its copies live.
    static HostFd borrowed(int fd);
    // The descriptor, or -1 when empty.
    int get() const { return fd_ ? *fd_ : -1; }
    explicit operator bool() const { return fd_ != nullptr; }

  private:
    std::shared_ptr<const int> fd_;
};

// Where a walk stands: the physical directories from the drive's root down,
// each opened (O_PATH) from the one above it without following a link.
class HostPlace {
  public:
    // The root of a disk, by the descriptor held of it since the launcher
    // started, which stays open for as long as the process runs, so the place
    // uses it without a copy (root_path is its canonical host path, for
    // messages and link texts, never opened); empty when none is held.
    static HostPlace root(int held_fd, const std::string& root_path);

    bool valid() const { return !chain_.empty(); }
    // The descriptor of the directory the walk stands in.
    int fd() const { return chain_.empty() ? -1 : chain_.back().get(); }
    bool at_root() const { return chain_.size() == 1; }
    // Its host path, for messages and tests; every service uses fd().
    std::string path() const;
    // The path of an entry of this directory.
    std::string path_of(const std::string& name) const;
    // The host name of this directory in the one above; "." at the root.
    std::string name() const { return names_.empty() ? "." : names_.back(); }
    // How many directories below the root the walk stands.
    size_t depth() const { return names_.size(); }
    // The descriptor of the directory at level (0: the root, depth(): this
    // one), and for a level below the root its host name in the one above.
    int fd_at(size_t level) const { return chain_[level].get(); }
    const std::string& name_at(size_t level) const { return names_[level - 1]; }

    // Opens the subdirectory name (no link followed) and stands in it; false
    // (nothing changed) when it is no directory. "." stays where it is.
    bool enter(const std::string& name);
    // Back to the directory above; false at the root.
    bool leave();

  private:
    std::string root_path_;
    std::vector<HostFd> chain_;       // [0] is the root
    std::vector<std::string> names_;  // below the root, one per chain_[1...]
};

// What a host entry leads to: the place that holds it and its name there,
// "." for the place itself (a link to a directory can lead to the root).
struct HostTarget {
    HostPlace place;
    std::string name;
    struct stat status {};
};

// Follows the symbolic link `name` of `at` to what it finally leads to;
// false when it leaves the drive, loops, or leads to nothing.
bool follow_link(const HostPlace& at, const std::string& name, HostTarget& target);

// Opens the entry name of place with flags, never following a link at it.
int open_at(const HostPlace& place, const std::string& name, int flags, mode_t mode = 0);

// "/proc/self/fd/N/name": a path by which calls that take no descriptor
// (the extended attribute calls) reach the entry of an open directory.
std::string descriptor_path(int directory_fd, const std::string& name);

}  // namespace host
