// DOS paths over host directories: the resolution behind every path service.
//
// A path is parsed in DOS terms first: an optional drive letter and colon,
// components separated by backslashes (or slashes, which DOS 2 and later
// accept too), relative ones taken from the drive's current directory, `.`
// dropped and `..` popping a component (at the root it stays at the root).
// Each component becomes an upper-case 8.3 name, over-long parts cut as DOS
// cuts them. Only then is the path looked up on the host, one directory at a
// time and case-insensitively among the entries whose host names are valid
// 8.3 names; of two host names that differ only in case the first in byte
// order wins. A symbolic link counts only when its target lies inside the
// drive's directory; any other link is invisible. Nothing is ever reached
// outside the drive's host directory, also while another host process
// changes the drive's directories: the walk holds an open descriptor of each
// directory (host_walk.h), and the services act on the last one's entries
// with *at() calls.
//
// Limits: a path text of at most 127 bytes, and a directory whose text after
// "C:\" is at most 63 characters (what 47h can hand back); a path beyond
// either is "path not found".
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host/devices.h"
#include "platform/host/dos_names.h"
#include "platform/host/host_walk.h"

namespace host {

constexpr size_t DOS_PATH_TEXT_MAX = 127;
constexpr size_t DOS_DIRECTORY_TEXT_MAX = 63;

// One visible entry of a host directory.
struct HostEntry {
    std::string host_name;  // the entry's name on the host
    DosName name;           // its 8.3 form, upper case
    bool is_link = false;   // a symbolic link (that stays inside the drive)
    HostTarget target;      // what it leads to: itself, or the link's target
    std::string real_path;  // the target's host path, for messages and tests
};

// The visible entries of a host directory of a drive, sorted by DOS name,
// one per DOS name. Entries whose names are not valid 8.3 names, name a
// device, or are links leading outside the drive (or nowhere) are left out.
// Gives false when the directory cannot be read.
bool list_host_directory(const HostPlace& directory, std::vector<HostEntry>& entries);

// A DOS path resolved as far as its last component.
struct DosPath {
    uint16_t error = 0;              // 3 (path not found) when the directory part fails
    bool drive_invalid = false;      // the error comes from a drive that is not mounted
    uint8_t drive = 0;               // 0 = A
    std::vector<DosName> directory;  // the components of the directory part, from the root
    HostPlace place;                 // that directory, open
    std::string directory_host;      // its host path, for messages and tests
    // False when the path names a directory by itself ("C:", "C:\GRADES\",
    // the root, the empty text): the directory part is then the whole path.
    bool has_name = false;
    DosName name{};  // the last component (with '?' when wildcards were allowed)
    Device device = Device::NONE;
    bool exists = false;     // the last component is a visible host entry
    std::string entry_name;  // its host name in place, or NAME.EXT for a new entry
    bool is_link = false;    // the entry is a link inside the drive
    HostTarget target;       // what the entry leads to (the entry itself when no link)
    std::string host_path;   // the target's host path, or place's and NAME.EXT when new
    std::string entry_path;  // the entry's own host path (a link, not its target)
    struct stat status {};   // of the target when it exists
    // Of place itself, when the resolution took it (looking for a new name,
    // naming the directory, or checking a kept place): what a service that
    // adds or removes an entry checks, without a second look.
    bool directory_status_known = false;
    struct stat directory_status {};
};

// The status of the directory a resolution stands in: the one it took, or
// a fresh one; false when it cannot be had.
bool place_status(const DosPath& path, struct stat& status);

// Resolves path; wildcards are allowed in the last component only, and only
// when asked for.
DosPath resolve_path(const char* path, Wildcards wildcards);

// True when the directory a resolution stands in has a visible entry of the
// name in a spelling other than the upper-case one (which an exclusive
// create finds for itself), without walking to the directory again.
bool dos_name_present_in_other_case(const DosPath& path, const DosName& name);

// "C:\GRADES\STATUS.DBF": the drive, the directory part and the name.
std::string dos_path_text(const DosPath& path);

// The directory part as 47h gives it: "GRADES\DATA", empty at the root.
std::string dos_directory_text(const std::vector<DosName>& directory);

// True when the drive (0 = A) is a letter with a mounted directory.
bool drive_is_mounted(uint8_t drive);

// Opens the regular file a resolution leads to for reading (O_RDONLY and
// close-on-exec), never through a link and never something that is no
// longer a regular file; -1 with errno set otherwise.
int open_read_file(const HostTarget& target);

// The same for writing (flags O_WRONLY or O_RDWR). A file with more than one
// name (a hard link, perhaps to a file outside the drive) is refused, since
// writing it would change what the other names hold; so is a file that has
// become read-only.
int open_written_file(const HostTarget& target, int flags);

// The drive's current directory, open; its root when the current directory
// has gone from the host; not valid() when the drive is not mounted.
HostPlace current_directory_place(uint8_t drive);

// A DOS path resolved on its drive, as the launcher reports it: the same
// resolution as resolve_path, in plain terms.
struct ResolvedPath {
    uint16_t error = 0;     // DOS error number when it cannot be resolved
    uint8_t drive = 0;      // 0 = A
    std::string dos_path;   // full DOS form: "C:\GRADES\STATUS.DBF"
    std::string host_path;  // the host file or directory (may not exist yet)
    bool exists = false;
    bool is_directory = false;
    bool is_device = false;  // CON, NUL, PRN, AUX in any directory
};
ResolvedPath resolve_dos_path(const char* path);

// Host directory of a drive's current directory (0 = A); empty if unmounted.
std::string host_current_directory(uint8_t drive);

}  // namespace host
