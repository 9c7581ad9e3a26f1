// Temporary files (5Ah), and the hold a program keeps on the ones it made.
//
// A file made by 5Ah is held by the program that made it, through a lock on
// the file's open description, which a descriptor of the hold's own keeps
// open, until that program deletes or renames it or ends. No other program can delete or rename a
// held file ("Access denied"), as under DOS's file sharing no program removes a file another has in
// use; the holder itself can. So programs that clear away the temporary files a run cut short left
// behind never take a running one's.
#pragma once

#include <string>
#include <sys/stat.h>

#include "platform/host/host_walk.h"

namespace host {

// Whether a program other than this one holds the file name of place, and
// the identity of the file opened to find out, so that a rename or delete
// needs no second look at the name for release_hold; known is false when
// the file could not be opened. named, when given, is the status of the name
// (no link followed) that the caller's resolution has just taken.
struct HoldCheck {
    bool held_by_another = false;
    bool known = false;
    struct stat identity {};
};
HoldCheck check_hold(const HostPlace& place, const std::string& name,
                     const struct stat* named = nullptr);

// The identity of the file name of place, for release_hold after it has been
// renamed; false when there is no such file.
bool file_identity(const HostPlace& place, const std::string& name, struct stat& identity);

// Ends this program's hold on the file of that identity, if it holds it.
void release_hold(const struct stat& identity);

// Ends every hold of this program (a test machine starting afresh).
void release_all_holds();

}  // namespace host
