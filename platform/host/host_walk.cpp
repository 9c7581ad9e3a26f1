// Walks over host directories by descriptors, links read and walked by hand.
#include "platform/host/host_walk.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace host {
namespace {

// As many links as the kernel follows in one path.
constexpr int LINKS_FOLLOWED_MAX = 40;

std::vector<std::string> split_host_path(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

HostFd::HostFd(int fd) {
    if (fd >= 0) {
        fd_ = std::shared_ptr<const int>(new int(fd), [](const int* held) {
            ::close(*held);
            delete held;
        });
    }
}

HostFd HostFd::borrowed(int fd) {
    HostFd borrowed;
    if (fd >= 0) {
        borrowed.fd_ = std::make_shared<const int>(fd);
    }
    return borrowed;
}

HostPlace HostPlace::root(int held_fd, const std::string& root_path) {
    HostPlace place;
    if (held_fd >= 0) {
        place.root_path_ = root_path;
        place.chain_.push_back(HostFd::borrowed(held_fd));
    }
    return place;
}

std::string HostPlace::path() const {
    std::string text = root_path_;
    for (const std::string& name : names_) {
        if (text != "/") {
            text += '/';
        }
        text += name;
    }
    return text;
}

std::string HostPlace::path_of(const std::string& name) const {
    if (name == ".") {
        return path();
    }
    const std::string directory = path();
    return directory == "/" ? "/" + name : directory + "/" + name;
}

bool HostPlace::enter(const std::string& name) {
    if (name == ".") {
        return true;
    }
    if (name.empty() || name == ".." || name.find('/') != std::string::npos) {
        return false;
    }
    const int fd =
        ::openat(this->fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    chain_.emplace_back(fd);
    names_.push_back(name);
    return true;
}

bool HostPlace::leave() {
    if (chain_.size() <= 1) {
        return false;
    }
    chain_.pop_back();
    names_.pop_back();
    return true;
}

bool follow_link(const HostPlace& from, const std::string& link, HostTarget& target) {
    HostPlace at = from;
    const HostPlace root = [&] {
        HostPlace top = from;
        while (top.leave()) {
        }
        return top;
    }();
    // The root's own path, for texts that climb above it and come back, and
    // for absolute texts; "/" has no components.
    std::vector<std::string> root_parts;
    for (const std::string& part : split_host_path(root.path())) {
        if (!part.empty()) {
            root_parts.push_back(part);
        }
    }
    // While above the root, how many levels above it the walk stands, along
    // the root's own path: only the way back down to the root leads anywhere.
    size_t above = 0;
    std::deque<std::string> pending;
    int links = 0;

    auto read_link = [&](const std::string& name) {
        if (++links > LINKS_FOLLOWED_MAX) {
            return false;
        }
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(at.fd(), name.c_str(), text, sizeof text);
        if (length <= 0 || size_t(length) >= sizeof text) {
            return false;
        }
        const std::vector<std::string> parts =
            split_host_path(std::string_view(text, size_t(length)));
        if (text[0] == '/') {
            at = root;
            above = root_parts.size();
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
        return true;
    };

    if (!read_link(link)) {
        return false;
    }
    while (!pending.empty()) {
        const std::string part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (above > 0) {
            if (part == "..") {
                above += above < root_parts.size() ? 1 : 0;  // ".." of "/" is "/"
            } else if (part == root_parts[root_parts.size() - above]) {
                --above;
            } else {
                return false;  // somewhere beside the drive
            }
            continue;
        }
        if (part == "..") {
            if (!at.leave()) {
                if (root_parts.empty()) {
                    continue;  // the drive is the host's root: ".." stays there
                }
                above = 1;
            }
            continue;
        }
        struct stat status {};
        if (::fstatat(at.fd(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        if (S_ISLNK(status.st_mode)) {
            if (!read_link(part)) {
                return false;
            }
            continue;
        }
        bool last = true;
        for (const std::string& rest : pending) {
            if (!rest.empty() && rest != ".") {
                last = false;
                break;
            }
        }
        if (last && (pending.empty() || S_ISDIR(status.st_mode))) {
            target = HostTarget{at, part, status};
            return true;
        }
        if (!S_ISDIR(status.st_mode) || !at.enter(part)) {
            return false;
        }
    }
    if (above > 0) {
        return false;
    }
    // The text ended in "..": what it leads to is the directory the walk
    // stands in.
    struct stat status {};
    if (::fstat(at.fd(), &status) != 0) {
        return false;
    }
    HostPlace parent = at;
    if (!parent.leave()) {
        target = HostTarget{at, ".", status};
        return true;
    }
    target = HostTarget{parent, at.name(), status};
    return true;
}

int open_at(const HostPlace& place, const std::string& name, int flags, mode_t mode) {
    return ::openat(place.fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::string descriptor_path(int directory_fd, const std::string& name) {
    std::string text = "/proc/self/fd/" + std::to_string(directory_fd);
    if (name != ".") {
        text += "/" + name;
    }
    return text;
}

}  // namespace host
