// Writes a ZIP archive of plain DOS files after a prefix (the unpacker's own
// code), each packed with the smallest standard deflate that zopfli and
// libdeflate find. Offsets count from the start of the whole file, so that
// ordinary zip tools read it without complaint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdisk {

struct ZipMember {
    std::string name;  // the 8.3 name as stored, upper case
    std::vector<uint8_t> data;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
};

// The archive's bytes: prefix, then the members (deflated, or stored when
// deflate does not make them smaller), the central directory and the end
// record. Members are packed in parallel threads. Throws std::runtime_error
// when the archive would not fit ZIP's 32-bit sizes or 16-bit counts, or when
// two members have one name (in any case).
std::vector<uint8_t> build_zip(const std::vector<uint8_t>& prefix,
                               const std::vector<ZipMember>& members);

// The smallest raw deflate stream of data from zopfli (files of at most 8
// MiB; 100 iterations up to 64 KiB, else 15; up to 1 MiB also without its
// block splitting) and libdeflate (level 12). Throws std::runtime_error when
// a packer fails.
std::vector<uint8_t> deflate_smallest(const std::vector<uint8_t>& data);

// A host time (seconds since 1970) as DOS's packed local date and time;
// times before 1980 become 1 January 1980.
void dos_stamp_of(int64_t unix_time, uint16_t& dos_time, uint16_t& dos_date);

}  // namespace mkdisk
