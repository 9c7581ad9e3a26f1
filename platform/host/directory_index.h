// The host names of a directory's entries by their DOS names, so that looking
// up a name a large directory does not hold (which every file created does)
// costs no more than in a directory of a few entries.
//
// Each directory looked up for a name it does not hold gets an index of its
// names, kept in step by the kernel's notices of changes to that directory
// (inotify): the watch is set before the directory is read for the index,
// and every notice queued is applied before an index answers, so no change
// made before a look-up began can be missed, whoever made it and however
// close in time. Time stamps play no part: two changes within one tick of
// the clock are two notices. Where notices may have been lost the indexes go
// and directories are read afresh: when the queue overflowed, when a
// directory is removed (its inode number may come back as another
// directory's), and in a process forked from the one that set the watches
// (the queue would be shared). Only directories on local file systems, whose
// every change passes through this kernel, are indexed.
//
// An index holds names only. What a name leads to (a file, a directory, a
// link and whether it stays inside the drive) is looked at again by the
// caller on every look-up, so a stale name can cost a failed look at it but
// can never stand for the entry that is there now.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <vector>

#include "platform/host/dos_names.h"

namespace host {

// The host names of the entries of the directory open as directory_fd whose
// DOS form is name, in byte order: candidates, each still to be looked at.
// Answered from the directory's index, started on the first look-up; the
// directory is read for each look-up where no index can be had (a file
// system not indexed, no inotify). False when the directory cannot be read.
// The directory's status, taken to find its index, goes to *directory_status
// when asked for and the answer is true; status_known says that
// *directory_status holds it already, taken by the caller of that descriptor.
bool host_names_of(int directory_fd, const DosName& name, std::vector<std::string>& names,
                   struct stat* directory_status = nullptr, bool status_known = false);

// True for the file systems whose directories may be indexed: local ones, on
// which every change is made through this kernel and so is noticed.
bool file_system_is_indexed(__fsword_t type);

// What the indexes of this process have done so far, for the tests.
struct DirectoryIndexCounts {
    size_t directories_read = 0;  // listings read for look-ups, indexes' or not
    size_t indexes_kept = 0;      // directories with an index now
};
DirectoryIndexCounts directory_index_counts();

}  // namespace host
