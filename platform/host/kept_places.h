// The directories the last walks ended in, kept open, so that the next path
// through the same directories (a program writing many files into one)
// costs one look at each directory's name instead of opening them all again.
//
// A kept place is used only once each of its directories is still what its
// name in the one above leads to now: a directory (never a link), of the same
// device and inode as the one kept open, checked from the drive's root down
// by the names the walk took. The open descriptor keeps the inode from being
// reused, so the check answers what a fresh walk would find; a directory
// renamed, removed, made again or swapped for a link since the place was kept
// fails it, and the place is forgotten and walked afresh. Only ways a walk
// took by each directory's upper-case name are kept, since that spelling is
// the one a walk enters first however its case twins change; and only on
// local file systems, whose inode numbers name one directory each.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host/dos_names.h"
#include "platform/host/host_walk.h"

namespace host {

// The place a walk from the root held as root_fd (whose host path is
// root_path) through the directories named would reach now, with that
// directory's status taken by the check; false when none is kept or the one
// kept no longer passes its check.
bool kept_place(int root_fd, const std::string& root_path, const std::vector<DosName>& directory,
                HostPlace& place, struct stat& status);

// Keeps place, which a walk from root_fd reached by entering the upper-case
// name of each component of directory; nothing is kept where the walk
// cannot be checked (the root itself, a file system not local).
void keep_place(int root_fd, const std::string& root_path, const std::vector<DosName>& directory,
                const HostPlace& place);

// Closes every kept place (a test machine starting afresh).
void forget_kept_places();

// What the kept places have done so far, for the tests.
struct KeptPlaceCounts {
    size_t used = 0;       // walks answered by a kept place
    size_t forgotten = 0;  // kept places that failed their check
};
KeptPlaceCounts kept_place_counts();

}  // namespace host
