// The children's state directories: made one per start, removed as a whole
// when the child has ended, also from a signal handler.
#include "platform/host/state_tree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host_environment.h"
#include "platform/host/process.h"

namespace host {
namespace {

// The private directory of the running child's state file, kept where a
// signal handler can reach it without allocating; empty when no child runs.
char g_child_state_directory[PATH_MAX] = {};

// How deep state directories nest: one level per program started inside
// another.
constexpr int STATE_TREE_DEPTH = 8;

// Removes what a directory holds, then the directory, with system calls
// alone (no allocation, no directory stream), so that a signal handler may
// call it. Goes at most depth levels deep.
void remove_tree(int parent, const char* name, int depth) {
    const int directory = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::getdents64(directory, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                const char* child = entry->d_name;
                if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) {
                    continue;
                }
                if (entry->d_type == DT_DIR && depth > 0) {
                    remove_tree(directory, child, depth - 1);
                } else {
                    ::unlinkat(directory, child, 0);
                }
            }
        }
        ::close(directory);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::string make_child_state_directory(std::string& error) {
    const char* base = std::getenv(ENV_TEMPORARY_DIRECTORY);
    std::string parent = base && *base ? base : "/tmp";
    const std::string& own_state = parent_state_path();
    if (!own_state.empty()) {
        parent = own_state.substr(0, own_state.find_last_of('/'));
    }
    const std::string pattern = parent + "/tallymark-XXXXXX";
    std::vector<char> directory(pattern.begin(), pattern.end());
    directory.push_back('\0');
    if (::mkdtemp(directory.data()) == nullptr) {
        error = "cannot make a directory for the machine's state in " + parent +
                (own_state.empty() && base && *base ? " (TMPDIR)" : "") + ": " +
                std::strerror(errno);
        return {};
    }
    return directory.data();
}

void note_child_state_directory(const std::string& directory) {
    if (directory.size() < sizeof g_child_state_directory) {
        std::memcpy(g_child_state_directory, directory.c_str(), directory.size() + 1);
    }
}

void remove_child_state_directory(const std::string& directory) {
    remove_tree(AT_FDCWD, directory.c_str(), STATE_TREE_DEPTH);
    g_child_state_directory[0] = '\0';
}

void discard_child_state() {
    if (g_child_state_directory[0] != '\0') {
        remove_tree(AT_FDCWD, g_child_state_directory, STATE_TREE_DEPTH);
        g_child_state_directory[0] = '\0';
    }
}

}  // namespace host
