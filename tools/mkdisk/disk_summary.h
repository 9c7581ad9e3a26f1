// The summary mkdisk ends with: each file of the disk and its size, the room
// each group of delivered files takes on each floppy format, the images made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkdisk/install_checks.h"

namespace mkdisk {

// A file of the finished disk.
struct DiskFile {
    std::string name;  // as on the disk: "GRADE1.COM"
    uint64_t size;
    std::string what;  // what it holds, in a few words
};

// 1234567 as "1,234,567".
std::string with_commas(uint64_t number);

// Prints the summary on standard output. rooms come in rows of one group on
// each of FLOPPY_FORMATS in turn; images is null when none were asked for,
// else one line for each format.
void print_summary(const std::string& disk, const std::string& target,
                   const std::vector<DiskFile>& files, const std::vector<Room>& rooms,
                   const std::vector<std::string>* images);

}  // namespace mkdisk
