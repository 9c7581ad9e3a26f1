// What a set of files takes on a freshly formatted FAT12 floppy, all in its
// root directory: whole clusters for each file, one directory entry each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdisk {

// A standard floppy format as mformat and DOS's FORMAT lay it out.
struct FloppyFormat {
    const char* name;  // "360K", "720K", "1.44M"
    uint32_t cluster_bytes;
    uint32_t clusters;  // for files, after the boot sector, FATs and root directory
    uint32_t root_entries;
    const char* kilobytes;  // mformat's -f: "360", "720", "1440"
};

extern const FloppyFormat FLOPPY_360K;
extern const FloppyFormat FLOPPY_720K;
extern const FloppyFormat FLOPPY_1440K;

// The three formats, smallest first.
extern const FloppyFormat* const FLOPPY_FORMATS[3];

struct FloppyUse {
    uint64_t bytes_needed;  // the clusters the files take, in bytes
    uint64_t capacity;      // the format's clusters, in bytes
    uint32_t entries_needed;
    bool fits;  // the clusters and the root directory's entries both suffice
};

// The room files of these sizes take on a blank floppy of format.
FloppyUse floppy_use(const std::vector<uint64_t>& file_sizes, const FloppyFormat& format);

// A warning for a set that does not fit ("" when it does): what, where it
// is meant to go, and by how much it is too large.
std::string floppy_warning(const std::string& what, const std::string& purpose,
                           const std::vector<uint64_t>& file_sizes, const FloppyFormat& format);

}  // namespace mkdisk
