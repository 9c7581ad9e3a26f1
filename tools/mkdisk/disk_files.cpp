// The host files mkdisk reads and writes: see disk_files.h.
#include "tools/mkdisk/disk_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "unpacker/zip_reader.h"

namespace mkdisk {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw Failure("cannot read " + path.string() +
                      (fs::exists(path, error) ? ": not a plain file" : ": no such file"));
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        throw Failure("cannot read " + path.string());
    }
    return bytes;
}

int64_t modification_time(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        throw Failure("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    return status.st_mtime;
}

// The 8.3 form the unpacker will write, or a refusal naming the file.
std::string dos_name(const std::string& name, const std::string& where) {
    char out[unpacker::DOS_NAME_CAPACITY];
    if (name.size() > 0xFFFF ||
        !unpacker::dos_name_of_member(name.data(), static_cast<uint16_t>(name.size()), out)) {
        throw Failure(where + ": \"" + name +
                      "\" is not a plain 8.3 DOS file name (up to 8 characters, a dot and up to "
                      "3; no device names)");
    }
    return out;
}

ZipMember member_of(const fs::path& path, const std::string& name) {
    ZipMember member;
    member.name = name;
    member.data = read_file(path);
    dos_stamp_of(modification_time(path), member.dos_time, member.dos_date);
    return member;
}

// Every file of a set's directory, sorted by name, checked as the unpacker
// checks its members.
std::vector<ZipMember> read_set(const std::string& directory, const std::string& label) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        throw Failure(label + " set " + directory + ": no such directory");
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& item : fs::directory_iterator(directory)) {
        paths.push_back(item.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<ZipMember> members;
    for (const fs::path& path : paths) {
        std::string where = label + " set " + directory;
        if (!fs::is_regular_file(path, error)) {
            throw Failure(where + ": " + path.filename().string() +
                          " is not a plain file (a set holds files only)");
        }
        std::string name = dos_name(path.filename().string(), where);
        for (const ZipMember& other : members) {
            if (other.name == name) {
                throw Failure(where + ": two files are " + name + " on DOS");
            }
        }
        members.push_back(member_of(path, name));
    }
    if (members.empty()) {
        throw Failure(label + " set " + directory + " is empty");
    }
    if (members.size() > unpacker::MEMBERS_MAX) {
        throw Failure(label + " set " + directory + " has more than " +
                      std::to_string(unpacker::MEMBERS_MAX) +
                      " files, more than the unpacker takes");
    }
    return members;
}

// Writes bytes to a temporary file beside path and renames it into place,
// so that a failure never leaves half a file on the disk.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes, fs::perms permissions,
                int64_t stamp) {
    fs::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw Failure("cannot write " + path.string());
        }
    }
    fs::permissions(temporary, permissions);
    if (stamp >= 0) {
        struct timespec times[2] = {{static_cast<time_t>(stamp), 0},
                                    {static_cast<time_t>(stamp), 0}};
        utimensat(AT_FDCWD, temporary.c_str(), times, 0);
    }
    fs::rename(temporary, path);
}

}  // namespace mkdisk
