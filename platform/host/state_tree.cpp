// The children's state directories: made one per start, removed as a whole
// when the child has ended, also from a signal handler.
#include "platform/host/state_tree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// A launcher's state directory in TMPDIR: "tallymark-" and six characters.
constexpr char STATE_PREFIX[] = "tallymark-";
constexpr size_t STATE_NAME_LENGTH = sizeof STATE_PREFIX - 1 + 6;

// The file in a launcher's state directory that marks it as the kit's and
// that the launcher holds locked (flock) for as long as it runs, so that a
// later launcher knows a directory whose lock it can take for abandoned.
constexpr char OWNER_NAME[] = "owner";
constexpr char OWNER_MARK[] = "state of a machine of the kit\n";

// The owner file of the launcher's running child's state directory, held
// open (and locked) until the directory is removed; -1 when none is.
int g_owner = -1;

// True when the directory's owner file carries the mark.
bool carries_mark(int owner) {
    char text[sizeof OWNER_MARK] = {};
    const ssize_t got = ::pread(owner, text, sizeof text, 0);
    return got == ssize_t(sizeof OWNER_MARK - 1) &&
           std::memcmp(text, OWNER_MARK, sizeof OWNER_MARK - 1) == 0;
}

// Removes, from the folder parent, the state directories that the kit made
// and whose launcher has ended: a directory of this user, never a link,
// holding the marked owner file, whose lock no live launcher holds. Anything
// else is left alone.
void clear_abandoned_state(const std::string& parent) {
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    DIR* listing = ::fdopendir(::dup(folder));
    if (listing == nullptr) {
        ::close(folder);
        return;
    }
    std::vector<std::string> abandoned;
    while (const struct dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strlen(name) != STATE_NAME_LENGTH ||
            std::strncmp(name, STATE_PREFIX, sizeof STATE_PREFIX - 1) != 0) {
            continue;
        }
        const int directory =
            ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (directory < 0) {
            continue;
        }
        struct stat status {};
        const int owner =
            ::fstat(directory, &status) == 0 && status.st_uid == ::geteuid()
                ? ::openat(directory, OWNER_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                : -1;
        ::close(directory);
        if (owner < 0) {
            continue;
        }
        struct stat owner_status {};
        if (::fstat(owner, &owner_status) == 0 && S_ISREG(owner_status.st_mode) &&
            ::flock(owner, LOCK_EX | LOCK_NB) == 0 && carries_mark(owner)) {
            // Removed while the lock is held, so that no launcher takes it
            // for its own meanwhile.
            remove_tree(folder, name, STATE_TREE_DEPTH);
        }
        ::close(owner);
    }
    ::closedir(listing);
    ::close(folder);
}

// Marks the new state directory as the kit's and locks it for this
// launcher's life. The owner file is made, locked and marked under another
// name and only then given its own: a clearing launcher never finds it
// marked and unlocked while this one runs.
bool take_ownership(const std::string& directory, std::string& error) {
    const std::string owner_path = directory + "/" + OWNER_NAME;
    const std::string new_path = owner_path + ".new";
    const int owner =
        ::open(new_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (owner < 0 || ::flock(owner, LOCK_EX | LOCK_NB) != 0 ||
        ::pwrite(owner, OWNER_MARK, sizeof OWNER_MARK - 1, 0) != ssize_t(sizeof OWNER_MARK - 1) ||
        ::rename(new_path.c_str(), owner_path.c_str()) != 0) {
        error = "cannot mark the directory for the machine's state " + directory + ": " +
                std::strerror(errno);
        if (owner >= 0) {
            ::close(owner);
        }
        return false;
    }
    g_owner = owner;
    return true;
}

}  // namespace

std::string make_child_state_directory(std::string& error) {
    const char* base = std::getenv(ENV_TEMPORARY_DIRECTORY);
    std::string parent = base && *base ? base : "/tmp";
    const std::string& own_state = parent_state_path();
    const bool launcher = own_state.empty();
    if (!launcher) {
        parent = own_state.substr(0, own_state.find_last_of('/'));
    } else {
        static bool cleared = false;
        if (!cleared) {
            cleared = true;
            clear_abandoned_state(parent);
        }
    }
    const std::string pattern = parent + "/" + STATE_PREFIX + "XXXXXX";
    std::vector<char> directory(pattern.begin(), pattern.end());
    directory.push_back('\0');
    if (::mkdtemp(directory.data()) == nullptr) {
        error = "cannot make a directory for the machine's state in " + parent +
                (launcher && base && *base ? " (TMPDIR)" : "") + ": " + std::strerror(errno);
        return {};
    }
    if (launcher && !take_ownership(directory.data(), error)) {
        remove_tree(AT_FDCWD, directory.data(), STATE_TREE_DEPTH);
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
    if (g_owner >= 0) {
        ::close(g_owner);  // after the removal: no one clears it meanwhile
        g_owner = -1;
    }
}

void discard_child_state() {
    if (g_child_state_directory[0] != '\0') {
        remove_tree(AT_FDCWD, g_child_state_directory, STATE_TREE_DEPTH);
        g_child_state_directory[0] = '\0';
    }
}

}  // namespace host
