// The disks of the drives (disks.cpp): each disk's root opened once, when
// the launcher starts, and held by every program of the machine after it
// (a child inherits the descriptors the machine state names); and the disk
// change, which puts a floppy drive's next disk in.
#pragma once

#include <string>
#include <vector>

#include "platform/host/system_state.h"

namespace host {

// Opens the directory path and holds it as a disk (close-on-exec; a child
// gets it through held_root_descriptors). The disk's host path is where
// the descriptor leads, canonical. False with errno's reason when it is no
// directory that can be opened.
bool hold_disk_root(const std::string& path, DiskRoot& disk, std::string& error);

// In a program the machine state was handed to: every disk of a mounted
// drive must name a descriptor this process holds, and a directory. Each is
// then kept from host programs that are not of the machine (close-on-exec).
bool adopt_held_roots(const SystemState& state, std::string& error);

// Where a held disk's directory is on the host now (it may have been
// renamed since it was opened); empty when that cannot be read.
std::string held_root_location(const DiskRoot& disk);

// The descriptors of every disk of every mounted drive, which a child of
// the machine inherits.
std::vector<int> held_root_descriptors(const SystemState& state);

// Closes every held disk of the drive, or of the state, and forgets the
// descriptors.
void release_held_roots(DriveState& drive);
void release_held_roots(SystemState& state);

enum class DiskChange {
    CHANGED,           // every drive with more than one disk holds its next
    NO_DRIVE_CHANGES,  // no drive holds more than one disk
    FILE_OPEN,         // a file is open on such a drive: nothing changed
};

// The disk change: each drive that holds more than one disk takes the next
// (after the last, the first again), at its root. Refused as a whole while
// this program, or one waiting for it, holds a file open on such a drive.
DiskChange change_disks();

// What the drives that change hold now, as one line ("B: CONTROL, disk 2
// of 2"), empty when no drive holds more than one disk.
std::string disks_in_drives();

}  // namespace host
