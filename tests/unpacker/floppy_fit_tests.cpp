// The room file sets take on the installation's floppies: the disk mastering
// tool's own figures against real FAT images made by mtools, its warning for
// a set too large, and the sample application's sets on the floppies they
// are installed onto (with the figures printed).
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "tests/unpacker/tool_support.h"
#include "tools/mkdisk/floppy_fit.h"

using namespace unpacker_test;

namespace {

const std::string MKDISK = KIT_MKDISK;

const mkdisk::FloppyFormat* const FORMATS[] = {&mkdisk::FLOPPY_360K, &mkdisk::FLOPPY_720K,
                                               &mkdisk::FLOPPY_1440K};

std::string kilobytes_of(const mkdisk::FloppyFormat& format) {
    return format.name == std::string("1.44M") ? "1440" : std::to_string(std::stoi(format.name));
}

// mtools on a floppy image, without a configuration file of its own.
CommandResult mtools(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "MTOOLS_NO_VFAT=1", "MTOOLS_SKIP_CHECK=1"});
    return run_command(argv);
}

bool have_mtools() {
    return mtools({"mformat", "--version"}).exit_code == 0;
}

// The bytes mdir says are free on an image.
uint64_t free_bytes(const fs::path& image) {
    CommandResult listed = mtools({"mdir", "-i", image.string(), "::"});
    uint64_t free = 0;
    for (const std::string& line : lines_of(listed.out)) {
        if (line.find("bytes free") != std::string::npos) {
            std::string digits;
            for (char c : line) {
                if (c >= '0' && c <= '9') {
                    digits += c;
                }
            }
            free = std::stoull(digits);
        }
    }
    return free;
}

// A blank image of the format; gives the bytes free on it.
uint64_t blank_image(const fs::path& image, const mkdisk::FloppyFormat& format) {
    fs::remove(image);
    CommandResult made =
        mtools({"mformat", "-C", "-i", image.string(), "-f", kilobytes_of(format), "::"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return free_bytes(image);
}

// Copies the files onto the image; true when every one fitted.
bool copy_onto(const fs::path& image, const std::vector<fs::path>& files) {
    std::vector<std::string> argv = {"mcopy", "-Q", "-i", image.string()};
    for (const fs::path& file : files) {
        argv.push_back(file.string());
    }
    argv.push_back("::/");
    return mtools(argv).exit_code == 0;
}

TEST(FloppyFit, EachFormatHoldsWhatMtoolsGivesIt) {
    ASSERT_TRUE(have_mtools()) << "mtools does not run (the configure step requires it)";
    TempDir dir{"floppy_formats"};
    for (const mkdisk::FloppyFormat* format : FORMATS) {
        SCOPED_TRACE(format->name);
        const fs::path image = dir.path / "disk.img";
        const uint64_t capacity = mkdisk::floppy_use({}, *format).capacity;
        EXPECT_EQ(blank_image(image, *format), capacity);

        // A file of exactly the capacity fits; one byte more does not.
        write_bytes(dir.path / "WHOLE.BIN", Bytes(capacity, 0x41));
        EXPECT_TRUE(mkdisk::floppy_use({capacity}, *format).fits);
        EXPECT_TRUE(copy_onto(image, {dir.path / "WHOLE.BIN"}));
        blank_image(image, *format);
        write_bytes(dir.path / "WHOLE.BIN", Bytes(capacity + 1, 0x41));
        EXPECT_FALSE(mkdisk::floppy_use({capacity + 1}, *format).fits);
        EXPECT_FALSE(copy_onto(image, {dir.path / "WHOLE.BIN"}));
    }
}

TEST(FloppyFit, FilesTakeWholeClustersAndOneRootEntryEach) {
    struct Case {
        const char* name;
        std::vector<uint64_t> sizes;
        uint64_t bytes_needed;
        bool fits;
    };
    const auto& k360 = mkdisk::FLOPPY_360K;  // 354 clusters of 1024 bytes, 112 entries
    const Case cases[] = {
        {"nothing", {}, 0, true},
        {"empty_files_take_no_cluster", {0, 0, 0}, 0, true},
        {"one_byte_takes_a_cluster", {1}, 1024, true},
        {"exact_cluster", {1024}, 1024, true},
        {"off_by_one_takes_two", {1025}, 2048, true},
        {"exact_fit", {354 * 1024}, 354 * 1024, true},
        {"one_cluster_over", {353 * 1024, 1025}, 355 * 1024, false},
        {"root_full", std::vector<uint64_t>(112, 1), 112 * 1024, true},
        {"root_over", std::vector<uint64_t>(113, 0), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mkdisk::FloppyUse use = mkdisk::floppy_use(c.sizes, k360);
        EXPECT_EQ(use.bytes_needed, c.bytes_needed);
        EXPECT_EQ(use.capacity, 362496u);
        EXPECT_EQ(use.entries_needed, c.sizes.size());
        EXPECT_EQ(use.fits, c.fits);
        EXPECT_EQ(mkdisk::floppy_warning("the set", "a disk", c.sizes, k360).empty(), c.fits);
    }
    EXPECT_EQ(mkdisk::floppy_warning("the CONTROL set", "the second disk", {400000}, k360),
              "the CONTROL set would not fit the second disk (a 360K floppy): they take 400384 "
              "bytes of its 362496");
    EXPECT_EQ(mkdisk::floppy_warning("the set", "a disk", std::vector<uint64_t>(113, 0), k360),
              "the set would not fit a disk (a 360K floppy): they are 113 files, and its root "
              "holds 112");
}

// mkdisk on sets of the given sizes of random bytes; gives its result.
CommandResult master(const TempDir& dir, uint64_t startup_bytes, uint64_t control_bytes) {
    fs::create_directories(dir.path / "startup");
    fs::create_directories(dir.path / "control");
    write_bytes(dir.path / "UNPACK.COM", random_bytes(3000, 1));
    write_bytes(dir.path / "startup/MT.EXE", random_bytes(startup_bytes, 2));
    write_bytes(dir.path / "control/MT1.OVL", random_bytes(control_bytes, 3));
    write_bytes(dir.path / "CONFIG.SYS", {'F'});
    write_bytes(dir.path / "MT.DOC", text_bytes(2000, 4));
    return run_command({MKDISK, "--unpacker", (dir.path / "UNPACK.COM").string(), "--startup",
                        (dir.path / "startup").string(), "--control",
                        (dir.path / "control").string(), "--config",
                        (dir.path / "CONFIG.SYS").string(), "--doc", (dir.path / "MT.DOC").string(),
                        "--out", (dir.path / "disk").string()});
}

TEST(FloppyFit, MkdiskWarnsOfASetTooLargeForItsFloppyAndBuildsTheDisk) {
    {
        TempDir dir{"floppy_fit_small"};
        const CommandResult made = master(dir, 100000, 200000);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(made.err, "");
    }
    TempDir dir{"floppy_fit_large"};
    const CommandResult made = master(dir, 340000, 400000);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_TRUE(fs::exists(dir.path / "disk/GRADE2.COM"));
    EXPECT_EQ(lines_of(made.err),
              (std::vector<std::string>{
                  "mkdisk: warning: the CONTROL set would not fit the two-disk installation's "
                  "second disk (a 360K floppy): they take 400384 bytes of its 362496",
                  "mkdisk: warning: both sets and CONFIG.SYS would not fit the one-disk "
                  "installation's disk (a 720K floppy): they take 742400 bytes of its 730112",
                  "mkdisk: warning: these would fail: the two-disk installation (menu choice 3), "
                  "the one-disk installation (menu choice 2) on a 720K disk; the hard-disk "
                  "installation (menu choice 1) and TUTORKIT onto a hard disk are not affected"}))
        << made.err;
}

bool append_to(void* context, const uint8_t* data, uint16_t count) {
    Bytes& out = *static_cast<Bytes*>(context);
    out.insert(out.end(), data, data + count);
    return true;
}

// The members an unpacking program of the sample disk delivers, written
// into folder; gives their paths.
std::vector<fs::path> unpack_into(const fs::path& program, const fs::path& folder) {
    fs::create_directories(folder);
    MemoryArchive archive{read_bytes(program)};
    unpacker::ZipArchive zip;
    EXPECT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK) << program;
    std::vector<fs::path> files;
    unpacker::ZipEntry entry;
    while (unpacker::zip_next_entry(zip, entry) == unpacker::ZIP_OK) {
        Bytes data;
        EXPECT_EQ(unpacker::zip_extract(zip, entry, {append_to, &data}).status,
                  unpacker::EXTRACT_OK);
        write_bytes(folder / entry.name, data);
        files.push_back(folder / entry.name);
    }
    return files;
}

TEST(SampleDisk, EachSetFitsTheFloppyItIsInstalledOnto) {
    ASSERT_TRUE(have_mtools()) << "mtools does not run (the configure step requires it)";
    const fs::path disk = KIT_DISK_DIR;
    TempDir dir{"sample_floppies"};
    const std::vector<fs::path> startup = unpack_into(disk / "GRADE1.COM", dir.path / "startup");
    const std::vector<fs::path> control = unpack_into(disk / "GRADE2.COM", dir.path / "control");
    const std::vector<fs::path> doc = unpack_into(disk / "MTDOC.COM", dir.path / "doc");
    std::vector<fs::path> first_disk = startup;
    first_disk.push_back(disk / "CONFIG.SYS");
    std::vector<fs::path> one_disk = first_disk;
    one_disk.insert(one_disk.end(), control.begin(), control.end());

    struct Floppy {
        const char* what;
        const std::vector<fs::path>& files;
        const mkdisk::FloppyFormat& format;
    };
    const Floppy floppies[] = {
        {"GRADE1's files and CONFIG.SYS (two-disk, STARTUP)", first_disk, mkdisk::FLOPPY_360K},
        {"GRADE2's files (two-disk, CONTROL)", control, mkdisk::FLOPPY_360K},
        {"GRADE1's and GRADE2's files and CONFIG.SYS (one disk)", one_disk, mkdisk::FLOPPY_720K},
        {"MT.DOC (TUTORKIT's floppy)", doc, mkdisk::FLOPPY_360K},
    };
    for (const Floppy& floppy : floppies) {
        SCOPED_TRACE(floppy.what);
        std::vector<uint64_t> sizes;
        for (const fs::path& file : floppy.files) {
            sizes.push_back(fs::file_size(file));
        }
        const mkdisk::FloppyUse use = mkdisk::floppy_use(sizes, floppy.format);
        const fs::path image = dir.path / "floppy.img";
        EXPECT_EQ(blank_image(image, floppy.format), use.capacity);
        EXPECT_TRUE(use.fits);
        ASSERT_TRUE(copy_onto(image, floppy.files));
        EXPECT_EQ(free_bytes(image), use.capacity - use.bytes_needed);
        std::printf("%-56s %7llu of %7llu bytes on a %s floppy\n", floppy.what,
                    static_cast<unsigned long long>(use.bytes_needed),
                    static_cast<unsigned long long>(use.capacity), floppy.format.name);
    }
}

}  // namespace
