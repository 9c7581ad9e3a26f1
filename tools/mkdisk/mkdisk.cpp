// mkdisk: the disk mastering tool. Packs the application's two file sets and
// its tutorial document into self-extracting programs (the unpacker followed
// by a ZIP archive) and lays them out with config.sys and the kit's programs
// as an install disk directory.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/mkdisk/disk_files.h"
#include "tools/mkdisk/disk_summary.h"
#include "tools/mkdisk/floppy_fit.h"
#include "tools/mkdisk/floppy_image.h"
#include "tools/mkdisk/install_checks.h"
#include "tools/mkdisk/zip_writer.h"

namespace fs = std::filesystem;

namespace {

using mkdisk::dos_name;
using mkdisk::Failure;
using mkdisk::member_of;
using mkdisk::modification_time;
using mkdisk::read_file;
using mkdisk::read_set;
using mkdisk::write_file;

const char* const HELP = R"(Usage: mkdisk [--for host|dos] [--images] --startup DIR --control DIR
              --config FILE --doc FILE --out DIR [--unpacker FILE]
              [--program FILE]...

Builds an install disk directory in DIR:
  GRADE1.COM    the unpacker with the STARTUP set (every file of --startup,
                which must hold MT.EXE)
  GRADE2.COM    the unpacker with the CONTROL set (every file of --control,
                which must hold MT1.OVL)
  MTDOC.COM     the unpacker with the tutorial document (--doc), as MT.DOC
  CONFIG.SYS    a copy of --config
  INSTALL.COM   the installer, and TUTORKIT.COM, the tutorial preparer: a
                copy of each --program under its own name in upper case,
                keeping its execute permission
and ends with a summary: each file and its size, the room each set takes
on each floppy format, the images made.

--for host (the default) makes the disk for dosrun, from the host build's
programs; --for dos makes the disk for a real DOS, from the 16-bit build's.
Unless --unpacker and --program name others, the programs are those built
beside mkdisk:
  host: programs/UNPACK.COM, programs/INSTALL.COM, programs/TUTORKIT.COM
  dos:  dos/UNPACK.EXE, dos/INSTALL.COM, dos/TUTORKIT.COM
--for dos refuses a host program (a Linux executable) and an unpacker that
is not a DOS .EXE.

--images adds FAT floppy images of the disk beside DIR, DIR1440.img,
DIR720.img and DIR360.img (made with mtools' mformat and mcopy), each one
when the disk fits the format; one that does not fit is named in the summary
and no image of it is left. A disk that fits no floppy at all is refused.

Each file is packed with its modification time as its DOS date and time,
with the smallest deflate of zopfli and libdeflate (members over 8 MiB by
libdeflate alone). A set must be a directory of plain files with 8.3 names
(a base of 1 to 8 and an extension of up to 3 of DOS's name characters, no
device names), no two of one name in any case, at most 4096 of them, and no
name in both sets. Refused as well, since INSTALL would fail with it: a
STARTUP set without MT.EXE or a CONTROL set without MT1.OVL (INSTALL looks
for each after its unpacking program), and a member named CONFIG.SYS, DATA,
UNPACK.$$$, COPY.$$$ or EARLIER.$$$, or one of the last three with its last
character ~ (names the installation makes itself in the destination). A refusal says why and names the file; nothing is written.

A warning (the disk is built all the same) names each installation that
could not take what it delivers, and says which still can: the STARTUP set
with CONFIG.SYS, and the CONTROL set, each on a 360K disk of the two-disk
installation; both sets with CONFIG.SYS on the one-disk installation's 720K
or high-density disk; MT.DOC on TUTORKIT's floppy. The hard-disk
installation takes any size.

Options:
  --for host|dos   whom the disk is for: dosrun (host) or a real DOS (dos)
  --images         make the 1.44M, 720K and 360K floppy images too
  --startup DIR    the files grade1 delivers
  --control DIR    the files grade2 delivers
  --config FILE    the install disk's config.sys
  --doc FILE       the tutorial document
  --out DIR        the install disk directory (made if missing)
  --unpacker FILE  the unpacker stub the three unpacking programs start
                   with (default: see above)
  --program FILE   a program to place on the disk as it is (repeatable;
                   default: INSTALL.COM and TUTORKIT.COM, see above)
  --help           this text
)";

enum class Target { HOST, DOS };

struct Options {
    Target target = Target::HOST;
    bool images = false;
    std::string unpacker, startup, control, config, doc, out;
    std::vector<std::string> programs;  // empty: the build's own
};

bool takes_value(const std::string& arg) {
    for (const char* name : {"--for", "--unpacker", "--startup", "--control", "--config", "--doc",
                             "--program", "--out"}) {
        if (arg == name) {
            return true;
        }
    }
    return false;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            std::exit(0);
        }
        if (arg == "--images") {
            options.images = true;
            continue;
        }
        if (!takes_value(arg)) {
            throw Failure("unknown option " + arg + " (see mkdisk --help)");
        }
        if (i + 1 >= argc) {
            throw Failure(arg + " needs a value");
        }
        std::string value = argv[++i];
        if (arg == "--for") {
            if (value != "host" && value != "dos") {
                throw Failure("--for takes host or dos, not " + value);
            }
            options.target = value == "dos" ? Target::DOS : Target::HOST;
        } else if (arg == "--unpacker") {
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
        } else {
            options.out = value;
        }
    }
    const std::pair<const char*, std::string*> required[] = {{"--startup", &options.startup},
                                                             {"--control", &options.control},
                                                             {"--config", &options.config},
                                                             {"--doc", &options.doc},
                                                             {"--out", &options.out}};
    for (const auto& [name, value] : required) {
        if (value->empty()) {
            throw Failure(std::string(name) + " is missing (see mkdisk --help)");
        }
    }
    return options;
}

// The build's own programs for target, beside this mkdisk: a missing one
// says what to build or name instead.
fs::path built_program(Target target, const char* name, const char* option) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path path = self.parent_path() / (target == Target::DOS ? "dos" : "programs") / name;
    if (error || !fs::is_regular_file(path, error)) {
        throw Failure(std::string("no ") + name + " beside mkdisk (" + path.string() +
                      "): build the kit, or name one with " + option);
    }
    return path;
}

bool starts_with(const std::vector<uint8_t>& bytes, const char* signature) {
    const size_t length = std::strlen(signature);
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// A Linux executable begins so: the host build's programs do.
constexpr char ELF_MAGIC[] = {'\x7F', 'E', 'L', 'F', '\0'};

enum class DosFile { UNPACKER, PROGRAM };

// A DOS disk carries real-mode programs only: the host build's are Linux
// executables of megabytes that DOS cannot load, and the unpacker must be
// an .EXE, which finds the archive after its load image.
void check_for_dos(const std::string& path, const std::vector<uint8_t>& bytes, DosFile kind) {
    if (starts_with(bytes, ELF_MAGIC)) {
        throw Failure(path + " is a host program (for dosrun), not a DOS one: --for dos takes "
                             "the 16-bit build's (dos/ beside mkdisk)");
    }
    if (kind == DosFile::UNPACKER && !starts_with(bytes, "MZ")) {
        throw Failure(path + " is not a DOS .EXE (no MZ header): the unpacker for --for dos is "
                             "the 16-bit build's UNPACK.EXE");
    }
}

mkdisk::FileSet file_set_of(const std::vector<mkdisk::ZipMember>& members,
                            const std::string& directory) {
    mkdisk::FileSet set;
    set.directory = directory;
    for (const mkdisk::ZipMember& member : members) {
        set.names.push_back(member.name);
        set.sizes.push_back(member.data.size());
    }
    return set;
}

struct Program {
    std::string name;
    std::vector<uint8_t> bytes;
    fs::perms permissions;
    int64_t stamp;
};

// The floppy images of the disk's files, each where they fit; gives a line
// for each format saying what was made or why not.
std::vector<std::string> make_images(const Options& options,
                                     const std::vector<mkdisk::DiskFile>& files) {
    std::vector<fs::path> paths;
    std::vector<uint64_t> sizes;
    for (const mkdisk::DiskFile& file : files) {
        paths.push_back(fs::path(options.out) / file.name);
        sizes.push_back(file.size);
    }
    // Beside the disk directory, however it was named ("disk/", ".").
    std::string base = fs::absolute(options.out).lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::vector<std::string> lines;
    for (const mkdisk::FloppyFormat* format :
         {&mkdisk::FLOPPY_1440K, &mkdisk::FLOPPY_720K, &mkdisk::FLOPPY_360K}) {
        const fs::path image = base + format->kilobytes + ".img";
        std::error_code ignored;
        fs::remove(image, ignored);  // an image of an earlier disk never stays
        const std::string warning =
            mkdisk::floppy_warning("the disk's files", "an image", sizes, *format);
        if (!warning.empty()) {
            lines.push_back(std::string("no ") + format->name + " image: " + warning);
            continue;
        }
        mkdisk::make_floppy_image(image, *format, paths);
        lines.push_back(image.string() + " (" + format->name + ")");
    }
    return lines;
}

void make_disk(Options options) {
    const bool for_dos = options.target == Target::DOS;
    if (options.unpacker.empty()) {
        options.unpacker =
            built_program(options.target, for_dos ? "UNPACK.EXE" : "UNPACK.COM", "--unpacker");
    }
    if (options.programs.empty()) {
        for (const char* name : {"INSTALL.COM", "TUTORKIT.COM"}) {
            options.programs.push_back(built_program(options.target, name, "--program"));
        }
    }
    std::vector<uint8_t> unpacker = read_file(options.unpacker);
    if (for_dos) {
        check_for_dos(options.unpacker, unpacker, DosFile::UNPACKER);
    }
    std::vector<mkdisk::ZipMember> startup = read_set(options.startup, "startup");
    std::vector<mkdisk::ZipMember> control = read_set(options.control, "control");
    // On a hard disk both sets land in one directory: a name in both would
    // be written twice, the second copy over the first.
    for (const mkdisk::ZipMember& member : startup) {
        for (const mkdisk::ZipMember& other : control) {
            if (member.name == other.name) {
                throw Failure("the startup and control sets both hold " + member.name);
            }
        }
    }
    mkdisk::Delivery delivery;
    delivery.startup = file_set_of(startup, options.startup);
    delivery.control = file_set_of(control, options.control);
    const std::string refusal = mkdisk::refusal_of_sets(delivery.startup, delivery.control);
    if (!refusal.empty()) {
        throw Failure(refusal);
    }
    std::vector<mkdisk::ZipMember> doc{member_of(options.doc, "MT.DOC")};
    std::vector<uint8_t> config = read_file(options.config);
    delivery.config_bytes = config.size();
    delivery.doc_bytes = doc[0].data.size();
    std::vector<Program> programs;
    for (const std::string& path : options.programs) {
        Program program;
        program.name = dos_name(fs::path(path).filename().string(), "program " + path);
        program.bytes = read_file(path);
        if (for_dos) {
            check_for_dos(path, program.bytes, DosFile::PROGRAM);
        }
        program.permissions = fs::status(path).permissions();
        program.stamp = modification_time(path);
        programs.push_back(std::move(program));
    }

    for (const std::string& warning : mkdisk::floppy_warnings(delivery)) {
        std::cerr << "mkdisk: warning: " << warning << "\n";
    }

    // The disk's files, packed in memory first.
    fs::perms executable = fs::status(options.unpacker).permissions() | fs::perms::owner_exec;
    struct Written {
        std::vector<uint8_t> bytes;
        fs::perms permissions;
        int64_t stamp;
    };
    std::vector<mkdisk::DiskFile> files;
    std::vector<Written> contents;
    const std::pair<const char*, const std::vector<mkdisk::ZipMember>*> packed[] = {
        {"GRADE1.COM", &startup}, {"GRADE2.COM", &control}, {"MTDOC.COM", &doc}};
    for (const auto& [name, members] : packed) {
        contents.push_back({mkdisk::build_zip(unpacker, *members), executable, -1});
        uint64_t unpacked = 0;
        for (const mkdisk::ZipMember& member : *members) {
            unpacked += member.data.size();
        }
        files.push_back({name, contents.back().bytes.size(),
                         "the unpacker (" + mkdisk::with_commas(unpacker.size()) + ") and " +
                             std::to_string(members->size()) + " file" +
                             (members->size() == 1 ? "" : "s") + " of " +
                             mkdisk::with_commas(unpacked) + " bytes"});
    }
    contents.push_back({config, fs::perms(0644), modification_time(options.config)});
    files.push_back({"CONFIG.SYS", config.size(), "config.sys"});
    for (Program& program : programs) {
        files.push_back({program.name, program.bytes.size(), "a program, as it is"});
        contents.push_back({std::move(program.bytes), program.permissions, program.stamp});
    }
    std::vector<uint64_t> disk_sizes;
    for (const mkdisk::DiskFile& file : files) {
        disk_sizes.push_back(file.size);
    }
    // Images asked for and none possible: the disk fits not even the
    // largest floppy.
    const std::string too_large = mkdisk::floppy_warning("the install disk's files", "an image",
                                                         disk_sizes, mkdisk::FLOPPY_1440K);
    if (options.images && !too_large.empty()) {
        throw Failure("--images: no floppy holds this disk: " + too_large);
    }

    // Everything is read and checked; only now is anything written.
    fs::path out = options.out;
    fs::create_directories(out);
    for (size_t i = 0; i < files.size(); ++i) {
        write_file(out / files[i].name, contents[i].bytes, contents[i].permissions,
                   contents[i].stamp);
    }
    std::vector<std::string> images;
    if (options.images) {
        images = make_images(options, files);
    }
    std::vector<mkdisk::Room> rooms = mkdisk::rooms_of(delivery);
    for (const mkdisk::FloppyFormat* format : mkdisk::FLOPPY_FORMATS) {
        rooms.push_back({"the install disk", format, mkdisk::floppy_use(disk_sizes, *format)});
    }
    mkdisk::print_summary(options.out, for_dos ? "for DOS" : "for dosrun", files, rooms,
                          options.images ? &images : nullptr);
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
