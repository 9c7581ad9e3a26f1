// Resolution of DOS paths over the drives' host directories.
#include "platform/host/dos_paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "dos/characters.h"
#include "dos/path_components.h"
#include "platform/host/directory_index.h"
#include "platform/host/dos_attributes.h"
#include "platform/host/kept_places.h"
#include "platform/host/system_state.h"
#include "platform/services.h"

namespace host {
namespace {

DosPath failed(DosPath path, bool drive_invalid = false) {
    path.error = services::ERR_PATH_NOT_FOUND;
    path.drive_invalid = drive_invalid;
    return path;
}

}  // namespace

bool drive_is_mounted(uint8_t drive) {
    return drive < DRIVE_COUNT && system_state().drives[drive].mounted;
}

// Fills entry for one host name of a directory; false when DOS cannot see
// it (not a valid 8.3 name, a device name, a link that leaves the drive or
// leads nowhere, something that is neither a file nor a directory).
static bool make_host_entry(const HostPlace& directory, const std::string& host_name,
                            HostEntry& entry) {
    DosName name;
    if (!parse_host_name(host_name, name) || device_for_name(name) != Device::NONE) {
        return false;
    }
    entry = HostEntry{host_name, name, false, HostTarget{directory, host_name, {}}, ""};
    if (fstatat(directory.fd(), host_name.c_str(), &entry.target.status, AT_SYMLINK_NOFOLLOW) !=
        0) {
        return false;
    }
    if (S_ISLNK(entry.target.status.st_mode)) {
        entry.is_link = true;
        if (!follow_link(directory, host_name, entry.target)) {
            return false;
        }
    }
    entry.real_path = entry.target.place.path_of(entry.target.name);
    // Only files and directories: a FIFO or a host device has no DOS meaning.
    return S_ISREG(entry.target.status.st_mode) || S_ISDIR(entry.target.status.st_mode);
}

bool list_host_directory(const HostPlace& directory, std::vector<HostEntry>& entries) {
    entries.clear();
    const int fd = openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        close(fd);
        return false;
    }
    while (const dirent* item = readdir(stream)) {
        HostEntry entry;
        if (make_host_entry(directory, item->d_name, entry)) {
            entries.push_back(std::move(entry));
        }
    }
    closedir(stream);
    std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) {
        return a.name != b.name ? a.name < b.name : a.host_name < b.host_name;
    });
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const HostEntry& a, const HostEntry& b) { return a.name == b.name; }),
        entries.end());
    return true;
}

// The entry of one DOS name in a host directory. The upper-case spelling,
// which is how the kit writes names, is tried first: it is also the one
// that sorts first among names differing only in case. The other spellings
// come from the directory's names (directory_index.h) in byte order, the
// first that DOS can see winning, as in a listing; each is looked at afresh,
// never taken from what an index remembers of it.
// The directory's status, when *directory_status_known says the caller has
// it, spares the look-up a look at the directory; otherwise it goes there
// when the look-up takes it.
static bool lookup_host_entry(const HostPlace& directory, const DosName& name, HostEntry& found,
                              struct stat* directory_status = nullptr,
                              bool* directory_status_known = nullptr) {
    const std::string upper_case = dos_name_text(name);
    if (make_host_entry(directory, upper_case, found)) {
        return true;
    }
    const bool known = directory_status_known != nullptr && *directory_status_known;
    std::vector<std::string> spellings;
    if (!host_names_of(directory.fd(), name, spellings, directory_status, known)) {
        return false;
    }
    if (directory_status_known != nullptr) {
        *directory_status_known = true;
    }
    for (const std::string& spelling : spellings) {
        if (spelling != upper_case && make_host_entry(directory, spelling, found)) {
            return true;
        }
    }
    return false;
}

bool place_status(const DosPath& path, struct stat& status) {
    if (path.directory_status_known) {
        status = path.directory_status;
        return true;
    }
    return fstat(path.place.fd(), &status) == 0;
}

bool dos_name_present_in_other_case(const DosPath& path, const DosName& name) {
    const std::string upper_case = dos_name_text(name);
    struct stat status = path.directory_status;
    std::vector<std::string> spellings;
    if (!host_names_of(path.place.fd(), name, spellings, &status, path.directory_status_known)) {
        return false;
    }
    HostEntry entry;
    for (const std::string& spelling : spellings) {
        if (spelling != upper_case && make_host_entry(path.place, spelling, entry)) {
            return true;
        }
    }
    return false;
}

// Stands in the directory an entry leads to.
static bool enter_target(const HostTarget& target, HostPlace& place) {
    HostPlace inside = target.place;
    if (!inside.enter(target.name)) {
        return false;
    }
    place = inside;
    return true;
}

// The drive a path names ("C:..."), taken off its front, or the current
// drive; false when the letter is none.
static bool take_drive(std::string_view& rest, uint8_t& drive) {
    if (rest.size() >= 2 && rest[1] == ':') {
        const uint8_t named = dos::drive_of_letter(rest[0]);
        if (named == dos::NO_DRIVE) {
            return false;
        }
        drive = named;
        rest.remove_prefix(2);
    }
    return true;
}

// The first phase, in DOS terms alone: the components from the drive's root
// (the current directory's first for a relative path), "." dropped, ".."
// popping one, each an upper-case 8.3 name; the last one apart as the name
// unless the path ends in a separator or at the root. False when a component
// is no name or the directory part is longer than DOS keeps.
static bool parse_in_dos_terms(std::string_view rest, const DriveState& drive, Wildcards wildcards,
                               DosPath& path) {
    std::vector<DosName> components;
    dos::PathComponent part;
    if (rest.empty() || !dos::is_path_separator(rest[0])) {
        // At most DOS's 64 bytes, or the state file's bound on them.
        const std::string& current = drive.current_directory;
        uint16_t position = 0;
        while (dos::next_path_component(current.data(), uint16_t(current.size()), position, part)) {
            DosName name;
            if (!parse_dos_component({part.text, part.length}, Wildcards::REFUSED, name)) {
                return false;
            }
            components.push_back(name);
        }
    }
    const uint16_t length = uint16_t(rest.size());  // at most DOS_PATH_TEXT_MAX
    uint16_t position = 0;
    bool ends_in_dots = false;
    while (dos::next_path_component(rest.data(), length, position, part)) {
        // Only a component at the very end is a name: a separator behind
        // the last one leaves the path without.
        const bool last = position == length;
        const dos::ComponentKind kind = dos::component_kind(part);
        ends_in_dots = last && kind != dos::ComponentKind::NAME;
        path.has_name = false;
        if (kind == dos::ComponentKind::DOT) {
            continue;
        }
        if (kind == dos::ComponentKind::DOT_DOT) {
            if (!components.empty()) {
                components.pop_back();
            }
            continue;
        }
        DosName name;
        if (!parse_dos_component({part.text, part.length}, last ? wildcards : Wildcards::REFUSED,
                                 name)) {
            return false;
        }
        components.push_back(name);
        path.has_name = last;
    }
    // "GRADES\." and "GRADES\.." name the directory they end in by its own
    // name, as DOS's search for "GRADES\." finds it; only the root and a
    // trailing separator leave no name.
    if (ends_in_dots && !components.empty()) {
        path.has_name = true;
    }
    if (path.has_name) {
        path.name = components.back();
        components.pop_back();
    }
    path.directory = components;
    return dos_directory_text(path.directory).size() <= DOS_DIRECTORY_TEXT_MAX;
}

// The second phase's walk: the directory part, one host directory at a time
// from the drive's root, into path.place, or the place a walk the same way
// left (kept_places.h) when it still is the way. False when a component is
// missing, a device, or no directory; status is the directory's own when the
// path has no name.
static bool walk_directory_part(const DriveState& drive, DosPath& path, struct stat& status) {
    const DiskRoot& disk = drive.disk();
    if (!path.directory.empty() &&
        kept_place(disk.fd, disk.host_path, path.directory, path.place, status)) {
        path.directory_host = path.place.path();
        path.directory_status = status;
        path.directory_status_known = true;
        return true;
    }
    HostPlace place = HostPlace::root(disk.fd, disk.host_path);
    if (!place.valid()) {
        return false;
    }
    bool by_upper_case_names = true;
    for (const DosName& component : path.directory) {
        if (device_for_name(component) != Device::NONE) {
            return false;
        }
        // A directory of the upper-case spelling, the first in byte order,
        // is entered at once: the open follows no link and opens nothing but
        // a directory. Anything else of that name, or none, is looked up.
        if (place.enter(dos_name_text(component))) {
            continue;
        }
        by_upper_case_names = false;
        HostEntry entry;
        if (!lookup_host_entry(place, component, entry) || !S_ISDIR(entry.target.status.st_mode) ||
            !enter_target(entry.target, place)) {
            return false;
        }
    }
    // Every place of the walk was opened as a directory; its status is only
    // wanted when the path names the directory itself.
    if (!path.has_name && (fstat(place.fd(), &status) != 0 || !S_ISDIR(status.st_mode))) {
        return false;
    }
    path.place = place;
    path.directory_host = place.path();
    if (by_upper_case_names) {
        keep_place(disk.fd, disk.host_path, path.directory, place);
    }
    return true;
}

// The second phase's last step: what the name is in the directory walked to
// (the directory itself when there is no name, a device, an entry, or a new
// entry's place). A name with wildcards is left for the search to match.
static void look_up_name(DosPath& path, const struct stat& directory_status) {
    const HostPlace& place = path.place;
    if (!path.has_name) {
        path.exists = true;
        path.target = HostTarget{place, ".", directory_status};
        path.entry_name = path.target.name;
        path.host_path = path.directory_host;
        path.entry_path = path.directory_host;
        path.status = directory_status;
        path.directory_status = directory_status;
        path.directory_status_known = true;
        return;
    }
    if (dos_name_has_wildcards(path.name)) {
        return;
    }
    path.device = device_for_name(path.name);
    if (path.device != Device::NONE) {
        return;
    }
    HostEntry entry;
    if (lookup_host_entry(place, path.name, entry, &path.directory_status,
                          &path.directory_status_known)) {
        path.exists = true;
        path.entry_name = entry.host_name;
        path.is_link = entry.is_link;
        path.target = entry.target;
        path.host_path = entry.real_path;
        path.status = entry.target.status;
    } else {
        path.entry_name = dos_name_text(path.name);
        path.target = HostTarget{place, path.entry_name, {}};
        path.host_path = place.path_of(path.entry_name);
    }
    path.entry_path = place.path_of(path.entry_name);
}

DosPath resolve_path(const char* text, Wildcards wildcards) {
    DosPath path;
    path.drive = system_state().current_drive;
    if (text == nullptr) {
        return failed(path);
    }
    // The path ends at its NUL; one longer than DOS's buffers is refused
    // without reading past them.
    const size_t length = strnlen(text, DOS_PATH_TEXT_MAX + 1);
    if (length > DOS_PATH_TEXT_MAX) {
        return failed(path);
    }
    std::string_view rest(text, length);
    if (!take_drive(rest, path.drive) || !drive_is_mounted(path.drive)) {
        return failed(path, true);
    }
    const DriveState& drive = system_state().drives[path.drive];
    struct stat directory_status {};
    if (!parse_in_dos_terms(rest, drive, wildcards, path) ||
        !walk_directory_part(drive, path, directory_status)) {
        return failed(path);
    }
    look_up_name(path, directory_status);
    return path;
}

std::string dos_directory_text(const std::vector<DosName>& directory) {
    std::string text;
    for (const DosName& component : directory) {
        if (!text.empty()) {
            text.push_back('\\');
        }
        text += dos_name_text(component);
    }
    return text;
}

std::string dos_path_text(const DosPath& path) {
    std::string text;
    text.push_back(char('A' + path.drive));
    text += ":\\";
    text += dos_directory_text(path.directory);
    if (path.has_name) {
        if (!path.directory.empty()) {
            text.push_back('\\');
        }
        text += dos_name_text(path.name);
    }
    return text;
}

ResolvedPath resolve_dos_path(const char* text) {
    const DosPath path = resolve_path(text, Wildcards::REFUSED);
    ResolvedPath resolved;
    resolved.error = path.error;
    resolved.drive = path.drive;
    if (path.error != 0) {
        return resolved;
    }
    resolved.dos_path = dos_path_text(path);
    resolved.host_path = path.host_path;
    resolved.exists = path.exists;
    resolved.is_directory = path.exists && S_ISDIR(path.status.st_mode);
    resolved.is_device = path.device != Device::NONE;
    return resolved;
}

// Opens what a walk found, without following a link at it, and only when it
// is still a regular file (a FIFO put in its place would keep the open
// waiting); -1 with errno set otherwise.
static int open_regular_file(const HostTarget& target, int flags) {
    const int fd = open_at(target.place, target.name, flags | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int open_read_file(const HostTarget& target) {
    return open_regular_file(target, O_RDONLY);
}

int open_written_file(const HostTarget& target, int flags) {
    const int fd = open_regular_file(target, flags);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_nlink > 1 || mode_is_read_only(status.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

HostPlace current_directory_place(uint8_t drive) {
    if (!drive_is_mounted(drive)) {
        return HostPlace();
    }
    // "X:" is the drive's current directory; when that has gone from the
    // host, the drive's root is the nearest place left.
    const char text[3] = {char('A' + drive), ':', '\0'};
    const DosPath path = resolve_path(text, Wildcards::REFUSED);
    const DriveState& state = system_state().drives[drive];
    return path.error == 0 ? path.place : HostPlace::root(state.disk().fd, state.host_root());
}

std::string host_current_directory(uint8_t drive) {
    const HostPlace place = current_directory_place(drive);
    return place.valid() ? place.path() : "";
}

}  // namespace host
