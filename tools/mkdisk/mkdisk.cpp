// mkdisk: the disk mastering tool. Packs the application's two file sets and
// its tutorial document into self-extracting programs (the unpacker followed
// by a ZIP archive) and lays them out with config.sys and the kit's programs
// as an install disk directory.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mkdisk/floppy_fit.h"
#include "tools/mkdisk/zip_writer.h"
#include "unpacker/zip_reader.h"

namespace fs = std::filesystem;

namespace {

const char* const HELP = R"(Usage: mkdisk --unpacker FILE --startup DIR --control DIR --config FILE
              --doc FILE [--program FILE]... --out DIR

Builds an install disk directory in DIR:
  GRADE1.COM   the unpacker with the STARTUP set (every file of --startup)
  GRADE2.COM   the unpacker with the CONTROL set (every file of --control,
               which must hold MT1.OVL)
  MTDOC.COM    the unpacker with the tutorial document (--doc), as MT.DOC
  CONFIG.SYS   a copy of --config
and a copy of each --program (such as INSTALL.COM and TUTORKIT.COM), under
its own name in upper case, keeping its execute permission.

Each file is packed with its modification time as its DOS date and time. A
set must be a directory of plain files with 8.3 names (a base of 1 to 8 and
an extension of up to 3 of DOS's name characters, no device names), no two
of one name in any case, at most 4096 of them, and no name in both sets;
anything the unpacker would refuse is refused here, with a message, and
nothing is written.

A warning (the disk is built all the same) says when what an unpacking
program delivers would not fit the floppy the installation puts it on: the
STARTUP set with CONFIG.SYS, and the CONTROL set, each on a 360K disk of the
two-disk installation; both sets with CONFIG.SYS on the one-disk
installation's 720K disk; MT.DOC on a 360K disk.

Options:
  --unpacker FILE  the unpacker program (build/programs/UNPACK.COM)
  --startup DIR    the files grade1 delivers
  --control DIR    the files grade2 delivers
  --config FILE    the install disk's config.sys
  --doc FILE       the tutorial document
  --program FILE   a program to place on the disk as it is (repeatable)
  --out DIR        the install disk directory (made if missing)
  --help           this text
)";

struct Options {
    std::string unpacker, startup, control, config, doc, out;
    std::vector<std::string> programs;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
    char out[unpack::DOS_NAME_CAPACITY];
    if (name.size() > 0xFFFF ||
        !unpack::dos_name_of_member(name.data(), static_cast<uint16_t>(name.size()), out)) {
        throw Failure(where + ": \"" + name +
                      "\" is not a plain 8.3 DOS file name (up to 8 characters, a dot and up to "
                      "3; no device names)");
    }
    return out;
}

mkdisk::ZipMember member_of(const fs::path& path, const std::string& name) {
    mkdisk::ZipMember member;
    member.name = name;
    member.data = read_file(path);
    mkdisk::dos_stamp_of(modification_time(path), member.dos_time, member.dos_date);
    return member;
}

// Every file of a set's directory, sorted by name, checked as the unpacker
// checks its members.
std::vector<mkdisk::ZipMember> read_set(const std::string& directory, const std::string& label) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        throw Failure(label + " set " + directory + ": no such directory");
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& item : fs::directory_iterator(directory)) {
        paths.push_back(item.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<mkdisk::ZipMember> members;
    for (const fs::path& path : paths) {
        std::string where = label + " set " + directory;
        if (!fs::is_regular_file(path, error)) {
            throw Failure(where + ": " + path.filename().string() +
                          " is not a plain file (a set holds files only)");
        }
        std::string name = dos_name(path.filename().string(), where);
        for (const mkdisk::ZipMember& other : members) {
            if (other.name == name) {
                throw Failure(where + ": two files are " + name + " on DOS");
            }
        }
        members.push_back(member_of(path, name));
    }
    if (members.empty()) {
        throw Failure(label + " set " + directory + " is empty");
    }
    if (members.size() > unpack::MEMBERS_MAX) {
        throw Failure(label + " set " + directory + " has more than " +
                      std::to_string(unpack::MEMBERS_MAX) + " files, more than the unpacker takes");
    }
    return members;
}

std::vector<uint64_t> sizes_of(const std::vector<mkdisk::ZipMember>& members) {
    std::vector<uint64_t> sizes;
    for (const mkdisk::ZipMember& member : members) {
        sizes.push_back(member.data.size());
    }
    return sizes;
}

// Warns, on standard error, of each installation floppy its files would not fit.
void warn_of_floppies_too_small(const std::vector<mkdisk::ZipMember>& startup,
                                const std::vector<mkdisk::ZipMember>& control,
                                const std::vector<mkdisk::ZipMember>& doc, uint64_t config_size) {
    std::vector<uint64_t> first_disk = sizes_of(startup);
    first_disk.push_back(config_size);
    std::vector<uint64_t> one_disk = first_disk;
    for (uint64_t size : sizes_of(control)) {
        one_disk.push_back(size);
    }
    const std::string warnings[] = {
        mkdisk::floppy_warning("the STARTUP set and CONFIG.SYS",
                               "the two-disk installation's first disk", first_disk,
                               mkdisk::FLOPPY_360K),
        mkdisk::floppy_warning("the CONTROL set", "the two-disk installation's second disk",
                               sizes_of(control), mkdisk::FLOPPY_360K),
        mkdisk::floppy_warning("both sets and CONFIG.SYS", "the one-disk installation's disk",
                               one_disk, mkdisk::FLOPPY_720K),
        mkdisk::floppy_warning("MT.DOC", "TUTORKIT's floppy", sizes_of(doc), mkdisk::FLOPPY_360K),
    };
    for (const std::string& warning : warnings) {
        if (!warning.empty()) {
            std::cerr << "mkdisk: warning: " << warning << "\n";
        }
    }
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

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            throw Failure(arg == "--unpacker" || arg == "--startup" || arg == "--control" ||
                                  arg == "--config" || arg == "--doc" || arg == "--program" ||
                                  arg == "--out"
                              ? arg + " needs a value"
                              : "unknown option " + arg);
        }
        std::string value = argv[++i];
        if (arg == "--unpacker") {
            options.unpacker = value;
        } else if (arg == "--startup") {
            options.startup = value;
        } else if (arg == "--control") {
            options.control = value;
        } else if (arg == "--config") {
            options.config = value;
        } else if (arg == "--doc") {
            options.doc = value;
        } else if (arg == "--program") {
            options.programs.push_back(value);
        } else if (arg == "--out") {
            options.out = value;
        } else {
            throw Failure("unknown option " + arg);
        }
    }
    const std::pair<const char*, std::string*> required[] = {
        {"--unpacker", &options.unpacker}, {"--startup", &options.startup},
        {"--control", &options.control},   {"--config", &options.config},
        {"--doc", &options.doc},           {"--out", &options.out}};
    for (const auto& [name, value] : required) {
        if (value->empty()) {
            throw Failure(std::string(name) + " is missing (see mkdisk --help)");
        }
    }
    return options;
}

void make_disk(const Options& options) {
    std::vector<uint8_t> unpacker = read_file(options.unpacker);
    std::vector<mkdisk::ZipMember> startup = read_set(options.startup, "startup");
    std::vector<mkdisk::ZipMember> control = read_set(options.control, "control");
    bool has_overlay = std::any_of(control.begin(), control.end(),
                                   [](const mkdisk::ZipMember& m) { return m.name == "MT1.OVL"; });
    if (!has_overlay) {
        throw Failure("control set " + options.control + " has no MT1.OVL");
    }
    // On a hard disk both sets land in one directory: a name in both would
    // be written twice, the second copy over the first.
    for (const mkdisk::ZipMember& member : startup) {
        for (const mkdisk::ZipMember& other : control) {
            if (member.name == other.name) {
                throw Failure("the startup and control sets both hold " + member.name);
            }
        }
    }
    std::vector<mkdisk::ZipMember> doc{member_of(options.doc, "MT.DOC")};
    std::vector<uint8_t> config = read_file(options.config);
    struct Program {
        std::string name;
        std::vector<uint8_t> bytes;
        fs::perms permissions;
        int64_t stamp;
    };
    std::vector<Program> programs;
    for (const std::string& path : options.programs) {
        Program program;
        program.name = dos_name(fs::path(path).filename().string(), "program " + path);
        program.bytes = read_file(path);
        program.permissions = fs::status(path).permissions();
        program.stamp = modification_time(path);
        programs.push_back(std::move(program));
    }

    warn_of_floppies_too_small(startup, control, doc, config.size());

    // Everything is read and checked; only now is anything written.
    fs::path out = options.out;
    fs::create_directories(out);
    fs::perms executable = fs::status(options.unpacker).permissions() | fs::perms::owner_exec;
    write_file(out / "GRADE1.COM", mkdisk::build_zip(unpacker, startup), executable, -1);
    write_file(out / "GRADE2.COM", mkdisk::build_zip(unpacker, control), executable, -1);
    write_file(out / "MTDOC.COM", mkdisk::build_zip(unpacker, doc), executable, -1);
    write_file(out / "CONFIG.SYS", config, fs::perms(0644), modification_time(options.config));
    for (const Program& program : programs) {
        write_file(out / program.name, program.bytes, program.permissions, program.stamp);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        make_disk(parse(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "mkdisk: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
