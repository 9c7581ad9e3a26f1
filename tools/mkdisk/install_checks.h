// What INSTALL and TUTORKIT look for on what the install disk delivers, and
// the floppies each procedure puts the delivered files on: a disk that one
// of them would reject is refused before anyone installs from it, and a set
// too large for the floppies of some procedures is named with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkdisk/floppy_fit.h"

namespace mkdisk {

// A file set by its members' 8.3 names (upper case) and sizes.
struct FileSet {
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    std::string directory;  // where it was read from, for the messages ("" for none)
};

// What the unpacking programs deliver, as the procedures see it.
struct Delivery {
    FileSet startup;  // GRADE1.COM's
    FileSet control;  // GRADE2.COM's
    uint64_t config_bytes = 0;
    uint64_t doc_bytes = 0;
};

// Why INSTALL would reject these sets ("" when it would not): a file each
// unpacking program must deliver is missing, or a member would take a name
// the installation or its tools use themselves. Names the file and the set.
std::string refusal_of_sets(const FileSet& startup, const FileSet& control);

// One group of delivered files on one floppy format, as the summary shows it.
struct Room {
    std::string what;  // "STARTUP set + CONFIG.SYS"
    const FloppyFormat* format;
    FloppyUse use;
};

// Each group the procedures put on one floppy (the STARTUP set with
// CONFIG.SYS, the CONTROL set, both sets with CONFIG.SYS, MT.DOC) on each
// standard format.
std::vector<Room> rooms_of(const Delivery& delivery);

// One warning for each procedure that could not take what is delivered,
// saying which procedure fails and which still work; empty when every one
// can.
std::vector<std::string> floppy_warnings(const Delivery& delivery);

}  // namespace mkdisk
