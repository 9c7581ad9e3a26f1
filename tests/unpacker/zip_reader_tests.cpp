// The archive reader on archives made by the disk mastering tool's writer and
// by the zip command, on refused names, and on damaged archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/harness/setup.h"
#include "tests/unpacker/unpacker_test_support.h"
#include "tools/mkdisk/zip_writer.h"

using namespace unpacker_test;
namespace fs = std::filesystem;

namespace {

struct Member {
    std::string name;
    Bytes data;
};

struct Listed {
    unpacker::ZipEntry entry;
    Bytes data;
};

bool append_to(void* context, const uint8_t* data, uint16_t count) {
    Bytes& out = *static_cast<Bytes*>(context);
    out.insert(out.end(), data, data + count);
    return true;
}

// Reads every member of an archive and extracts it; fails the test on any
// status but success.
std::vector<Listed> read_all(MemoryArchive& archive) {
    std::vector<Listed> listed;
    unpacker::ZipArchive zip;
    EXPECT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
    for (;;) {
        Listed item{};
        unpacker::ZipStatus status = unpacker::zip_next_entry(zip, item.entry);
        if (status == unpacker::ZIP_END) {
            break;
        }
        EXPECT_EQ(status, unpacker::ZIP_OK) << item.entry.shown_name;
        if (status != unpacker::ZIP_OK) {
            break;
        }
        unpacker::ExtractOutcome outcome =
            unpacker::zip_extract(zip, item.entry, unpacker::InflateSink{append_to, &item.data});
        EXPECT_EQ(outcome.status, unpacker::EXTRACT_OK) << item.entry.name;
        listed.push_back(std::move(item));
    }
    return listed;
}

std::vector<mkdisk::ZipMember> sample_members() {
    std::vector<mkdisk::ZipMember> members(4);
    members[0].name = "MT.EXE";
    members[0].data = mixed_bytes(150000, 1);
    members[0].dos_time = (10 << 11) | (20 << 5) | 15;
    members[0].dos_date = (11 << 9) | (9 << 5) | 1;
    members[1].name = "NAMES.DBF";
    members[1].data = text_bytes(3000, 2);
    members[2].name = "MTFONT.BIN";
    members[2].data = random_bytes(2048, 3);  // stored: deflate cannot shrink it
    members[3].name = "EMPTY";
    return members;
}

TEST(ZipReader, ReadsTheWritersArchiveAfterAPrefix) {
    std::vector<mkdisk::ZipMember> members = sample_members();
    // A prefix that itself holds an end-record signature, as program code might.
    Bytes prefix = random_bytes(5000, 4);
    std::memcpy(prefix.data() + 100, "PK\x05\x06", 4);
    MemoryArchive archive{mkdisk::build_zip(prefix, members)};
    std::vector<Listed> listed = read_all(archive);
    ASSERT_EQ(listed.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_STREQ(listed[i].entry.name, members[i].name.c_str());
        EXPECT_TRUE(listed[i].data == members[i].data) << members[i].name;
        EXPECT_EQ(listed[i].entry.dos_time, members[i].dos_time);
        EXPECT_EQ(listed[i].entry.dos_date, members[i].dos_date);
    }
    EXPECT_EQ(listed[0].entry.method, 8);
    EXPECT_EQ(listed[2].entry.method, 0);
    EXPECT_GE(listed[0].entry.data_offset, prefix.size());
}

// The zip command's archives, with and without its extra fields, deflated
// and stored, with an archive comment, with names in lower case.
TEST(ZipReader, ReadsArchivesOfTheZipCommand) {
    if (std::system("zip -v >/dev/null 2>&1") != 0) {
        MISSING_SETUP("zip is not installed");
    }
    fs::path dir = fs::temp_directory_path() / ("unpacker_zip_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    std::vector<Member> files = {
        {"status.dbf", text_bytes(900, 5)}, {"MT1.OVL", mixed_bytes(90000, 6)}, {"README", {}}};
    for (const Member& file : files) {
        std::ofstream(dir / "in" / file.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data.data()),
                   static_cast<std::streamsize>(file.data.size()));
    }
    const char* variants[] = {"-9 -X", "-9", "-0", "-1 -z"};
    for (const char* flags : variants) {
        SCOPED_TRACE(flags);
        fs::remove(dir / "out.zip");
        std::string command = "cd " + dir.string() + "/in && echo 'a comment PK' | zip -q " +
                              flags + " ../out.zip status.dbf MT1.OVL README";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(dir / "out.zip", std::ios::binary);
        MemoryArchive archive{Bytes((std::istreambuf_iterator<char>(in)), {})};
        std::vector<Listed> listed = read_all(archive);
        ASSERT_EQ(listed.size(), files.size());
        EXPECT_STREQ(listed[0].entry.name, "STATUS.DBF");
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_TRUE(listed[i].data == files[i].data) << files[i].name;
        }
    }
    fs::remove_all(dir);
}

// Packing from a pipe, the zip command writes ZIP64 sizes into the local
// header; that is refused as ZIP64, not taken for damage.
TEST(ZipReader, StreamedZip64HeaderIsUnsupported) {
    if (std::system("zip -v >/dev/null 2>&1") != 0) {
        MISSING_SETUP("zip is not installed");
    }
    fs::path zip_path =
        fs::temp_directory_path() / ("unpacker_pipe_" + std::to_string(getpid()) + ".zip");
    fs::remove(zip_path);
    std::string command = "head -c 5000 /dev/zero | zip -q " + zip_path.string() + " -";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(zip_path, std::ios::binary);
    MemoryArchive archive{Bytes((std::istreambuf_iterator<char>(in)), {})};
    fs::remove(zip_path);
    unpacker::ZipArchive zip;
    ASSERT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
    unpacker::ZipEntry entry;
    EXPECT_EQ(unpacker::zip_next_entry(zip, entry), unpacker::ZIP_ZIP64);
    EXPECT_STREQ(unpacker::zip_status_text(unpacker::ZIP_ZIP64), "ZIP64 format");
    EXPECT_TRUE(unpacker::zip_status_is_unsupported(unpacker::ZIP_ZIP64));
}

TEST(ZipReader, NameRules) {
    struct Case {
        const char* name;
        const char* dos;  // nullptr: refused
    };
    const Case cases[] = {
        {"MT.EXE", "MT.EXE"},
        {"mt1.ovl", "MT1.OVL"},
        {"README", "README"},
        {"A.B", "A.B"},
        {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
        {"CONFIG.SYS", "CONFIG.SYS"},
        {"$~!#%&'()-.@^", nullptr},  // nine before the dot
        {"$~!#%&'(.@^_", "$~!#%&'(.@^_"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"../MT.EXE", nullptr},
        {"..\\MT.EXE", nullptr},
        {"DATA/NAMES.DBF", nullptr},
        {"DATA\\NAMES.DBF", nullptr},
        {"/MT.EXE", nullptr},
        {"C:MT.EXE", nullptr},
        {"ABCDEFGHI", nullptr},
        {"ABCDEFGHI.EXE", nullptr},
        {"MT.EXEC", nullptr},
        {"MT.TAR.GZ", nullptr},
        {".EXE", nullptr},
        {"MT.", nullptr},
        {"MT EXE", nullptr},
        {"MT*.EXE", nullptr},
        {"MT?.OVL", nullptr},
        {"MT+.EXE", nullptr},
        {"CON", nullptr},
        {"con.txt", nullptr},
        {"NUL.DBF", nullptr},
        {"PRN", nullptr},
        {"LPT1.BIN", nullptr},
        {"CLOCK$", nullptr},
        {"CONS", "CONS"},
        {"\xE9T\xE9.TXT", nullptr},
        {"TAB\t", nullptr},
    };
    for (const Case& c : cases) {
        char out[unpacker::DOS_NAME_CAPACITY];
        std::memset(out, '#', sizeof out);
        bool accepted =
            unpacker::dos_name_of_member(c.name, static_cast<uint16_t>(std::strlen(c.name)), out);
        EXPECT_EQ(accepted, c.dos != nullptr) << "\"" << c.name << "\"";
        if (accepted && c.dos != nullptr) {
            EXPECT_STREQ(out, c.dos);
        }
    }
}

TEST(ZipReader, RefusedNamesAreReportedWithTheirName) {
    const char* refused[] = {"../EVIL.COM", "DATA/NAMES.DBF", "C:AUTOEXEC.BAT", "LONGNAME.TEXT",
                             ".."};
    for (const char* name : refused) {
        std::vector<mkdisk::ZipMember> members = sample_members();
        members[1].name = name;
        MemoryArchive archive{mkdisk::build_zip({}, members)};
        unpacker::ZipArchive zip;
        ASSERT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
        unpacker::ZipEntry entry;
        ASSERT_EQ(unpacker::zip_next_entry(zip, entry), unpacker::ZIP_OK);
        EXPECT_EQ(unpacker::zip_next_entry(zip, entry), unpacker::ZIP_BAD_NAME) << name;
        EXPECT_STREQ(entry.shown_name, name);
        EXPECT_STREQ(entry.name, "");
    }
}

TEST(ZipReader, EveryTruncationLosesTheDirectory) {
    MemoryArchive whole{mkdisk::build_zip(Bytes(300, 0x90), sample_members())};
    for (size_t cut = 0; cut < whole.bytes.size(); cut += (cut % 97) + 1) {
        MemoryArchive truncated{Bytes(whole.bytes.begin(), whole.bytes.begin() + cut)};
        unpacker::ZipArchive zip;
        ASSERT_NE(unpacker::zip_open(zip, truncated.file()), unpacker::ZIP_OK) << "cut at " << cut;
    }
}

// Finds the offset of the first local header's data of the named member.
uint32_t data_offset_of(MemoryArchive& archive, const char* name) {
    unpacker::ZipArchive zip;
    EXPECT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
    unpacker::ZipEntry entry;
    while (unpacker::zip_next_entry(zip, entry) == unpacker::ZIP_OK) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.data_offset;
        }
    }
    ADD_FAILURE() << name << " not found";
    return 0;
}

unpacker::ExtractOutcome extract_named(MemoryArchive& archive, const char* name, Bytes& out) {
    unpacker::ZipArchive zip;
    EXPECT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
    unpacker::ZipEntry entry;
    while (unpacker::zip_next_entry(zip, entry) == unpacker::ZIP_OK) {
        if (std::strcmp(entry.name, name) == 0) {
            return unpacker::zip_extract(zip, entry, unpacker::InflateSink{append_to, &out});
        }
    }
    ADD_FAILURE() << name << " not found";
    return {};
}

TEST(ZipReader, FlippedMemberDataIsCaught) {
    MemoryArchive clean{mkdisk::build_zip({}, sample_members())};
    // A flipped bit inside stored data changes a byte: only the CRC sees it.
    {
        MemoryArchive archive = clean;
        archive.bytes[data_offset_of(archive, "MTFONT.BIN") + 1000] ^= 0x10;
        Bytes out;
        EXPECT_EQ(extract_named(archive, "MTFONT.BIN", out).status, unpacker::EXTRACT_CRC_ERROR);
    }
    // In deflate data a flip is a CRC error or damaged data, never a
    // success with other bytes. A few bits of a stream decide nothing (zopfli
    // writes some, such as a code length that no later symbol depends on):
    // flipping one of those gives the same bytes, as zlib finds too.
    const Bytes original = sample_members()[0].data;
    uint32_t start = data_offset_of(clean, "MT.EXE");
    int caught = 0;
    int flips = 0;
    for (uint32_t at = start; at < start + 3000; at += 37) {
        MemoryArchive archive = clean;
        archive.bytes[at] ^= 0x04;
        Bytes out;
        unpacker::ExtractOutcome outcome = extract_named(archive, "MT.EXE", out);
        ++flips;
        if (outcome.status != unpacker::EXTRACT_OK) {
            ++caught;
        } else {
            EXPECT_TRUE(out == original) << "at " << at;
        }
        EXPECT_LE(out.size(), 150000u);
    }
    EXPECT_GE(caught, flips - 2);
}

// Offsets of fields of the first member's headers in an archive without prefix.
constexpr size_t LOCAL_METHOD = 8;
constexpr size_t LOCAL_SIZE_FIELD = 22;

TEST(ZipReader, DamagedHeadersAreRefused) {
    std::vector<mkdisk::ZipMember> members = sample_members();
    MemoryArchive clean{mkdisk::build_zip({}, members)};
    size_t end = clean.bytes.size() - 22;
    uint32_t directory = clean.bytes[end + 16] | (clean.bytes[end + 17] << 8) |
                         (clean.bytes[end + 18] << 16) | (clean.bytes[end + 19] << 24);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        unpacker::ZipStatus open_status;
        unpacker::ZipStatus entry_status;
    };
    const Case cases[] = {
        {"directory_offset_past_end", end + 19, 0x7F, unpacker::ZIP_BAD_DIRECTORY,
         unpacker::ZIP_OK},
        {"entry_count_differs", end + 8, 9, unpacker::ZIP_SEVERAL_DISKS, unpacker::ZIP_OK},
        {"disk_number", end + 4, 1, unpacker::ZIP_SEVERAL_DISKS, unpacker::ZIP_OK},
        {"directory_disk", end + 6, 1, unpacker::ZIP_SEVERAL_DISKS, unpacker::ZIP_OK},
        {"zip64_directory_offset", end + 16, 0xFF, unpacker::ZIP_BAD_DIRECTORY, unpacker::ZIP_OK},
        {"central_start_disk", directory + 34, 1, unpacker::ZIP_OK, unpacker::ZIP_SEVERAL_DISKS},
        {"central_signature", directory, 'X', unpacker::ZIP_OK, unpacker::ZIP_BAD_DIRECTORY},
        {"local_signature", 0, 'X', unpacker::ZIP_OK, unpacker::ZIP_BAD_LOCAL_HEADER},
        {"local_method", LOCAL_METHOD, 0, unpacker::ZIP_OK, unpacker::ZIP_BAD_LOCAL_HEADER},
        {"local_size", LOCAL_SIZE_FIELD, 0x55, unpacker::ZIP_OK, unpacker::ZIP_BAD_LOCAL_HEADER},
        {"local_name", 30, 'N', unpacker::ZIP_OK, unpacker::ZIP_BAD_LOCAL_HEADER},
        {"central_method", directory + 10, 12, unpacker::ZIP_OK, unpacker::ZIP_UNSUPPORTED},
        {"central_encrypted", directory + 8, 0x01, unpacker::ZIP_OK, unpacker::ZIP_ENCRYPTED},
        {"central_name_length", directory + 28, 0xF0, unpacker::ZIP_OK,
         unpacker::ZIP_BAD_DIRECTORY},
        {"local_offset_past_directory", directory + 45, 0x40, unpacker::ZIP_OK,
         unpacker::ZIP_BAD_LOCAL_HEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryArchive archive = clean;
        archive.bytes[c.offset] = c.value;
        unpacker::ZipArchive zip;
        ASSERT_EQ(unpacker::zip_open(zip, archive.file()), c.open_status);
        if (c.open_status != unpacker::ZIP_OK) {
            continue;
        }
        unpacker::ZipEntry entry;
        EXPECT_EQ(unpacker::zip_next_entry(zip, entry), c.entry_status);
    }
    // ZIP64's marks: all bits set in a count, size or offset.
    const struct {
        const char* name;
        size_t offset;
        size_t width;
        bool in_end_record;
    } zip64[] = {
        {"end_entries", end + 10, 2, true},
        {"end_directory_size", end + 12, 4, true},
        {"end_directory_offset", end + 16, 4, true},
        {"central_compressed_size", directory + 20, 4, false},
        {"central_size", directory + 24, 4, false},
        {"central_local_offset", directory + 42, 4, false},
    };
    for (const auto& c : zip64) {
        SCOPED_TRACE(c.name);
        MemoryArchive archive = clean;
        for (size_t i = 0; i < c.width; ++i) {
            archive.bytes[c.offset + i] = 0xFF;
        }
        unpacker::ZipArchive zip;
        const unpacker::ZipStatus opened = unpacker::zip_open(zip, archive.file());
        if (c.in_end_record) {
            EXPECT_EQ(opened, unpacker::ZIP_ZIP64);
            continue;
        }
        ASSERT_EQ(opened, unpacker::ZIP_OK);
        unpacker::ZipEntry entry;
        EXPECT_EQ(unpacker::zip_next_entry(zip, entry), unpacker::ZIP_ZIP64);
    }
    EXPECT_STREQ(unpacker::zip_status_text(unpacker::ZIP_SEVERAL_DISKS),
                 "spread over several disks");
    EXPECT_FALSE(unpacker::zip_status_is_unsupported(unpacker::ZIP_BAD_DIRECTORY));
}

TEST(ZipReader, SizeThatDisagreesWithTheDataIsCaught) {
    std::vector<mkdisk::ZipMember> members = sample_members();
    MemoryArchive archive{mkdisk::build_zip({}, members)};
    size_t end = archive.bytes.size() - 22;
    uint32_t directory = archive.bytes[end + 16] | (archive.bytes[end + 17] << 8) |
                         (archive.bytes[end + 18] << 16) | (archive.bytes[end + 19] << 24);
    // The stated size of MT.EXE (150000) one larger, in both headers, and then
    // one smaller.
    for (int delta : {1, -1}) {
        MemoryArchive changed = archive;
        uint32_t size = 150000 + delta;
        for (size_t at : {size_t{22}, size_t{directory} + 24}) {
            for (int i = 0; i < 4; ++i) {
                changed.bytes[at + i] = static_cast<uint8_t>(size >> (8 * i));
            }
        }
        Bytes out;
        EXPECT_EQ(extract_named(changed, "MT.EXE", out).status, unpacker::EXTRACT_SIZE_ERROR);
        EXPECT_LE(out.size(), size);
    }
}

TEST(ZipReader, NotAnArchive) {
    const Bytes inputs[] = {{}, Bytes(21, 0), random_bytes(100000, 8), text_bytes(70000, 9)};
    for (const Bytes& input : inputs) {
        MemoryArchive archive{input};
        unpacker::ZipArchive zip;
        EXPECT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_NO_DIRECTORY);
    }
}

TEST(ZipReader, EmptyArchiveHasNoMembers) {
    MemoryArchive archive{mkdisk::build_zip({}, {})};
    unpacker::ZipArchive zip;
    ASSERT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
    unpacker::ZipEntry entry;
    EXPECT_EQ(unpacker::zip_next_entry(zip, entry), unpacker::ZIP_END);
}

}  // namespace
