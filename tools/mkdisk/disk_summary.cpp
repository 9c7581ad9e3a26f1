#include "tools/mkdisk/disk_summary.h"

#include <cstdio>
#include <iostream>
#include <iterator>

namespace mkdisk {

std::string with_commas(uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

void print_summary(const std::string& disk, const std::string& target,
                   const std::vector<DiskFile>& files, const std::vector<Room>& rooms,
                   const std::vector<std::string>* images) {
    std::cout << "mkdisk: the install disk " << disk << " (" << target << "):\n";
    uint64_t total = 0;
    for (const DiskFile& file : files) {
        std::printf("  %-12s %11s bytes  %s\n", file.name.c_str(), with_commas(file.size).c_str(),
                    file.what.c_str());
        total += file.size;
    }
    std::printf("  %-12s %11s bytes\n", "in all", with_commas(total).c_str());
    // One row a group, one column a format: the bytes its whole clusters
    // take of the floppy's room, marked where the clusters or the root
    // directory's entries do not suffice.
    std::cout << "Room on a blank floppy (KiB in whole clusters of the free KiB; * too large):\n";
    std::printf("  %-24s", "");
    for (const FloppyFormat* format : FLOPPY_FORMATS) {
        std::printf(" %17s", format->name);
    }
    std::printf("\n");
    for (size_t row = 0; row < rooms.size(); row += std::size(FLOPPY_FORMATS)) {
        std::printf("  %-24s", rooms[row].what.c_str());
        for (size_t column = 0; column < std::size(FLOPPY_FORMATS); ++column) {
            const Room& room = rooms[row + column];
            char cell[40];
            std::snprintf(cell, sizeof cell, "%.1fK of %.1fK%s", room.use.bytes_needed / 1024.0,
                          room.use.capacity / 1024.0, room.use.fits ? "" : "*");
            std::printf(" %17s", cell);
        }
        std::printf("\n");
    }
    if (images == nullptr) {
        std::cout << "Images: none made (--images makes them)\n";
        return;
    }
    std::cout << "Images:\n";
    for (const std::string& image : *images) {
        std::cout << "  " << image << "\n";
    }
}

}  // namespace mkdisk
