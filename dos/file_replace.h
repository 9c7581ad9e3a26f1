// Replacing files safely by DOS's own rules, where rename never replaces a
// file: a work directory of the kit's own beside the files, in five steps.
//
//  1. make:          the work directory, made fresh (39h fails on any name
//                    already there) under a making name of its own, and its
//                    mark, the file MARK.$$$ that the kit writes into it
//                    first and holds open, denying all others, for as long
//                    as the work goes on; the directory then takes its name
//                    by one rename, so that under that name it always has a
//                    whole mark; then the new file, in it;
//  2. move aside:    a file's name is written into the mark, then the file
//                    is renamed into the work directory;
//  3. take the name: a new file is renamed to the name, now free;
//  4. undo:          what the mark lists goes back to its place, unless the
//                    mark says the new files are whole;
//  5. clear:         what the mark lists is deleted, then the mark and the
//                    directory.
//
// A work directory is trusted only through its mark: a directory without
// one, or with one that is not the kit's, is somebody else's and is neither
// emptied, nor removed, nor written into. Only names the mark lists are put
// back or deleted, so a planted directory, or a link to one, loses nothing.
//
// Part of dos/: freestanding and stateless, every buffer passed in; it
// reaches the machine only through platform/services.h.
#pragma once

#include <stdint.h>

#include "platform/services.h"

namespace dos {

// The mark's name inside a work directory.
extern const char WORK_MARK_NAME[];

// One work directory in use: its path and two path buffers of the caller's
// (capacity bytes each), and the mark's handle while it is held.
struct WorkDirectory {
    char* path;
    char* path_a;
    char* path_b;
    uint16_t capacity;
    uint16_t mark;
    bool held;
    // The name make_file last listed as made there. A record stays for the
    // mark's life, so a file made again and again under one name (the same
    // text) is listed once, not once a file.
    const char* listed_made;
};

// Step 1. Makes the directory work.path and its mark, and holds the mark.
// The directory is made as work.path with its last character '~' and
// renamed once the mark is whole (made under its own name where the machine
// renames no directory); what a make cut short left under that
// name (an empty directory, or one holding only a mark of the kit's, cut
// short or not) is cleared first. Fails, with nothing left behind, when
// the name is taken (by anything at all), another run is making its own
// there (ERR_ACCESS_DENIED), or the disk has no room for the two.
services::Result make_work_directory(WorkDirectory& work);

// A work directory a run cut short left: takes hold of its mark. Fails with
// ERR_PATH_NOT_FOUND or ERR_FILE_NOT_FOUND when there is no such directory
// or no mark in it, ERR_ACCESS_DENIED when another run holds the mark (or
// MARK.$$$ is no file), ERR_INVALID_DATA when the mark is not the kit's,
// a mark without its whole signature among them.
services::Result open_work_directory(WorkDirectory& work);

// Step 2. Moves the file name of from_directory into the work directory,
// after listing it in the mark. value is 1 when, once the file has gone,
// from_directory still shows a file of that name: a second host file whose
// name differs only in case, which stays where it is.
services::Result move_aside(WorkDirectory& work, const char* from_directory, const char* name);

// Makes the file name in the work directory (a new file being written
// there), listed first (once for one name) so that it is only ever
// deleted; gives its handle.
services::Result make_file(WorkDirectory& work, const char* name);

// Step 3. The whole new file made there takes the name destination, which
// must be free: DOS never renames over a file.
services::Result take_name(WorkDirectory& work, const char* made, const char* destination);

// Step 4. Every file the mark lists that is still in the work directory
// goes back into to_directory, in place of a file of its name there (a new
// one), except where a twin of another spelling was left there: that one
// is never deleted, and the earlier file then stays in the work directory.
// False when something listed could not go back.
bool put_back(WorkDirectory& work, const char* to_directory);

// After step 3, for one name of several replaced through one work
// directory: the older file moved aside under name goes for good. A record
// says so first, so that put_back never brings it back over the new file.
// Fails only when that record cannot be written; a file that cannot be
// deleted then goes with the work directory.
services::Result let_go(WorkDirectory& work, const char* name);

// The switch from "put back on failure" to "done": one record, written by
// one write, says the new files are whole. From then on put_back puts back
// nothing, and what the mark lists is only ever deleted.
services::Result mark_for_clearing(WorkDirectory& work);

// Step 5. Deletes what the mark lists (moved aside or made there) from the
// work directory, then the mark and the directory (which stays when
// something else is in it). The mark is let go either way.
void clear_work_directory(WorkDirectory& work);

// A work directory several runs share at once, each holding only its own
// files in it: its mark is written whole and let go at once, and names no
// files. give_up_shared_work_directory removes the mark and the directory
// when no other run has files there, and otherwise writes the mark again.
// is_shared_work_directory: true when path's mark is the kit's.
services::Result mark_shared_work_directory(WorkDirectory& work);
void give_up_shared_work_directory(WorkDirectory& work);
bool is_shared_work_directory(WorkDirectory& work);

// Lets go of the mark without touching anything.
void release_work_directory(WorkDirectory& work);

}  // namespace dos
