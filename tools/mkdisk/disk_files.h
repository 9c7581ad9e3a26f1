// The host files mkdisk reads and writes: a file's bytes and time, a file
// set's members checked as the unpacker checks its own, and a file written
// whole or not at all. Each failure is a Failure naming the file and why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mkdisk/zip_writer.h"

namespace mkdisk {

// What stops mkdisk, in one line for its standard error.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> read_file(const std::filesystem::path& path);

// The file's modification time, in seconds since 1970.
int64_t modification_time(const std::filesystem::path& path);

// The 8.3 form the unpacker will write, or a refusal naming the file.
std::string dos_name(const std::string& name, const std::string& where);

// The member of that name with the file's bytes and its date and time.
ZipMember member_of(const std::filesystem::path& path, const std::string& name);

// Every file of a set's directory, sorted by name, checked as the unpacker
// checks its members.
std::vector<ZipMember> read_set(const std::string& directory, const std::string& label);

// Writes bytes to a temporary file beside path and renames it into place,
// so that a failure never leaves half a file on the disk; the stamp (-1 for
// none) becomes its modification time.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                std::filesystem::perms permissions, int64_t stamp);

}  // namespace mkdisk
