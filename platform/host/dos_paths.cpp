// Resolution of DOS paths over the drives' host directories.
#include "platform/host/dos_paths.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string_view>

#include "platform/host/machine.h"
#include "platform/services.h"

namespace host {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool inside_root(const std::string& real, const std::string& root) {
    if (root == "/") {
        return true;
    }
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

std::string join_host(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// The tokens between separators, empty ones dropped (a doubled backslash
// counts as one).
std::vector<std::string_view> split_components(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i])) {
            if (i > start) {
                parts.push_back(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return parts;
}

DosPath failed(DosPath path, bool drive_invalid = false) {
    path.error = dos::ERR_PATH_NOT_FOUND;
    path.drive_invalid = drive_invalid;
    return path;
}

const HostEntry* find_entry(const std::vector<HostEntry>& entries, const DosName& name) {
    for (const HostEntry& entry : entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

bool drive_is_mounted(uint8_t drive) {
    return drive < DRIVE_COUNT && system_state().drives[drive].mounted;
}

// Fills entry for one host name of a directory; false when DOS cannot see
// it (not a valid 8.3 name, a device name, a link that leaves the drive or
// leads nowhere, something that is neither a file nor a directory).
static bool make_host_entry(const std::string& host_directory, const std::string& root,
                            const std::string& host_name, HostEntry& entry) {
    DosName name;
    if (!parse_host_name(host_name, name) || device_for_name(name) != Device::NONE) {
        return false;
    }
    const std::string entry_path = join_host(host_directory, host_name);
    entry = HostEntry{host_name, name, entry_path, entry_path, {}};
    if (lstat(entry.real_path.c_str(), &entry.status) != 0) {
        return false;
    }
    if (S_ISLNK(entry.status.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(entry.real_path.c_str(), resolved) == nullptr ||
            !inside_root(resolved, root)) {
            return false;
        }
        entry.real_path = resolved;
        if (stat(entry.real_path.c_str(), &entry.status) != 0) {
            return false;
        }
    }
    // Only files and directories: a FIFO or a host device has no DOS meaning.
    return S_ISREG(entry.status.st_mode) || S_ISDIR(entry.status.st_mode);
}

bool list_host_directory(const std::string& host_directory, const std::string& root,
                         std::vector<HostEntry>& entries) {
    entries.clear();
    DIR* directory = opendir(host_directory.c_str());
    if (directory == nullptr) {
        return false;
    }
    while (const dirent* item = readdir(directory)) {
        HostEntry entry;
        if (make_host_entry(host_directory, root, item->d_name, entry)) {
            entries.push_back(std::move(entry));
        }
    }
    closedir(directory);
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
// that sorts first among names differing only in case, so the answer is
// the same as from a listing, without reading the whole directory for
// every look-up.
static bool lookup_host_entry(const std::string& host_directory, const std::string& root,
                              const DosName& name, HostEntry& found) {
    if (make_host_entry(host_directory, root, dos_name_text(name), found)) {
        return true;
    }
    std::vector<HostEntry> entries;
    if (!list_host_directory(host_directory, root, entries)) {
        return false;
    }
    if (const HostEntry* entry = find_entry(entries, name)) {
        found = *entry;
        return true;
    }
    return false;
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
    if (rest.size() >= 2 && rest[1] == ':') {
        const char letter = rest[0];
        if (letter >= 'a' && letter <= 'z') {
            path.drive = uint8_t(letter - 'a');
        } else if (letter >= 'A' && letter <= 'Z') {
            path.drive = uint8_t(letter - 'A');
        } else {
            return failed(path, true);
        }
        rest.remove_prefix(2);
    }
    if (!drive_is_mounted(path.drive)) {
        return failed(path, true);
    }
    const DriveState& drive = system_state().drives[path.drive];

    std::vector<DosName> components;
    if (rest.empty() || !is_separator(rest[0])) {
        for (const std::string_view part : split_components(drive.current_directory)) {
            DosName name;
            if (!parse_dos_component(part, Wildcards::REFUSED, name)) {
                return failed(path);
            }
            components.push_back(name);
        }
    }
    const std::vector<std::string_view> parts = split_components(rest);
    const bool ends_in_separator = !rest.empty() && is_separator(rest.back());
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size() && !ends_in_separator;
        path.has_name = false;
        if (parts[i] == ".") {
            continue;
        }
        if (parts[i] == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
            continue;
        }
        DosName name;
        if (!parse_dos_component(parts[i], last ? wildcards : Wildcards::REFUSED, name)) {
            return failed(path);
        }
        components.push_back(name);
        path.has_name = last;
    }
    // "GRADES\." and "GRADES\.." name the directory they end in by its own
    // name, as DOS's search for "GRADES\." finds it; only the root and a
    // trailing separator leave no name.
    const bool ends_in_dots =
        !parts.empty() && !ends_in_separator && (parts.back() == "." || parts.back() == "..");
    if (ends_in_dots && !components.empty()) {
        path.has_name = true;
    }
    if (path.has_name) {
        path.name = components.back();
        components.pop_back();
    }
    path.directory = components;
    if (dos_directory_text(path.directory).size() > DOS_DIRECTORY_TEXT_MAX) {
        return failed(path);
    }

    // The directory part, one host directory at a time from the drive's root.
    std::string current = drive.host_root;
    for (const DosName& component : path.directory) {
        HostEntry entry;
        if (device_for_name(component) != Device::NONE ||
            !lookup_host_entry(current, drive.host_root, component, entry) ||
            !S_ISDIR(entry.status.st_mode)) {
            return failed(path);
        }
        current = entry.real_path;
    }
    struct stat status {};
    if (stat(current.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return failed(path);
    }
    path.directory_host = current;
    if (!path.has_name) {
        path.exists = true;
        path.host_path = current;
        path.entry_path = current;
        path.status = status;
        return path;
    }
    if (dos_name_has_wildcards(path.name)) {
        return path;
    }
    path.device = device_for_name(path.name);
    if (path.device != Device::NONE) {
        return path;
    }
    HostEntry entry;
    if (lookup_host_entry(current, drive.host_root, path.name, entry)) {
        path.exists = true;
        path.host_path = entry.real_path;
        path.entry_path = entry.entry_path;
        path.status = entry.status;
    } else {
        path.host_path = join_host(current, dos_name_text(path.name));
        path.entry_path = path.host_path;
    }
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

std::string host_current_directory(uint8_t drive) {
    if (!drive_is_mounted(drive)) {
        return "";
    }
    // "X:" is the drive's current directory; when that has gone from the
    // host, the drive's root is the nearest place left.
    const char text[3] = {char('A' + drive), ':', '\0'};
    const DosPath path = resolve_path(text, Wildcards::REFUSED);
    return path.error == 0 ? path.directory_host : system_state().drives[drive].host_root;
}

}  // namespace host
