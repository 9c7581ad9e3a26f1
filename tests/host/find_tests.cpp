// Find first and next (4Eh, 4Fh) and the transfer area (1Ah, 2Fh).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "platform/host/dos_time.h"
#include "platform/host/far_memory.h"
#include "platform/host/files.h"
#include "platform/services.h"
#include "tests/host/drive_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a drive C: holding ordinary, read-only, hidden and system files, a subdirectory,
// a name too long for 8.3 and a link leading out of the drive. SetUp makes record_ the transfer
// area, so a search started by a test leaves its hit there, and name(), word() and walk() read it
// back from those bytes. Whoever moves the area elsewhere must point it back to record_ before
// using these helpers again.
class FindTest : public host_files_test::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        make_file("A.TXT", "a");
        make_file("b.doc", "bb");
        make_file("README", "readme");
        make_file("R.TXT", "r");
        // No write bit is left, which the search must report as the read-only attribute.
        chmod((root_ / "R.TXT").c_str(), 0444);
        make_file("H.TXT", "hidden");
        make_file("S.SYS", "system");
        make_file("a long name.txt", "invisible");
        fs::create_directory(root_ / "SUB");
        make_file("SUB/INNER.TXT", "inner");
        std::ofstream(outside_ / "OUT.TXT") << "outside";
        fs::create_symlink(outside_ / "OUT.TXT", root_ / "OUT.TXT");
        // 0x22 is archive (0x20) plus hidden (0x02), 0x24 archive plus system (0x04). The flag is
        // true only if both marks were stored, since the tests that rely on them need both.
        xattrs_ = mark("H.TXT", "0x22") && mark("S.SYS", "0x24");
        services::set_transfer_area(services::far_pointer_to(record_));
    }
    // Stores the attribute as text without its closing NUL. False means the host refused it, for
    // instance on a file system without user attributes.
    bool mark(const char* name, const char* value) {
        return setxattr((root_ / name).c_str(), "user.DOSATTRIB", value, strlen(value), 0) == 0;
    }

    // Every name a search yields, in order, through the given area.
    std::vector<std::string> walk(const char* pattern, uint8_t attribute) {
        std::vector<std::string> names;
        // Find next continues from what the record holds, so nothing may write to record_ between
        // two rounds, and the name is copied out before the next hit replaces it.
        for (services::Result r = services::find_first_entry(pattern, attribute); r.ok();
             r = services::find_next_entry()) {
            names.push_back(name());
            // A search that kept yielding the same entry would hang the test; the 101st name turns
            // that into a failure.
            if (names.size() > 100) {
                ADD_FAILURE() << "the walk does not end";
                break;
            }
        }
        return names;
    }
    std::string name() const {
        return reinterpret_cast<const char*>(record_ + services::FIND_NAME);
    }
    // Words lie low byte first: bytes 0x70, 0x11 give 0x70 | 0x1100 = 0x1170.
    uint16_t word(size_t at) const { return uint16_t(record_[at] | record_[at + 1] << 8); }

    uint8_t record_[services::FIND_RECORD_SIZE + 5] = {};  // 5 canary bytes behind the record
    bool xattrs_ = false;
};

using Names = std::vector<std::string>;

TEST_F(FindTest, OrdinaryFilesOnlyWithAttributeZero) {
    // The order is by name, not by creation: README was made before R.TXT but follows it.
    // Lower-case host names come back in upper case.
    EXPECT_EQ(walk("*.*", 0), (Names{"A.TXT", "B.DOC", "R.TXT", "README"}));
    EXPECT_EQ(walk("C:\\*.TXT", 0), (Names{"A.TXT", "R.TXT"}));
    EXPECT_EQ(walk("*", 0), (Names{"README"}));  // "*" is "????????" with a blank extension
    // One question mark takes a base name of one character at most, so README drops out.
    EXPECT_EQ(walk("?.*", 0), (Names{"A.TXT", "B.DOC", "R.TXT"}));
    EXPECT_EQ(walk("b.doc", 0), (Names{"B.DOC"}));
    EXPECT_EQ(walk("SUB\\*.*", 0), (Names{"INNER.TXT"}));
    if (!xattrs_) {
        GTEST_SKIP() << "no extended attributes on this file system";
    }
    EXPECT_EQ(walk("H.TXT", 0), Names{});
}

TEST_F(FindTest, SpecialEntriesNeedTheirBitsInTheSearchAttribute) {
    // Without the marks H.TXT and S.SYS would be ordinary files and turn up in every list that has
    // ordinary files.
    if (!xattrs_) {
        GTEST_SKIP() << "no extended attributes on this file system";
    }
    // Hidden, system and directory bits add entries to the ordinary ones; read-only and archive
    // bits change nothing, as R.TXT comes without them too. 0x16 is directory, system and hidden
    // together (0x10 + 0x04 + 0x02). The volume bit alone yields not even ordinary files.
    const struct {
        uint8_t attribute;
        Names names;
    } cases[] = {
        {services::ATTR_HIDDEN, {"A.TXT", "B.DOC", "H.TXT", "R.TXT", "README"}},
        {services::ATTR_SYSTEM, {"A.TXT", "B.DOC", "R.TXT", "README", "S.SYS"}},
        {services::ATTR_DIRECTORY, {"A.TXT", "B.DOC", "R.TXT", "README", "SUB"}},
        {services::ATTR_READ_ONLY | services::ATTR_ARCHIVE, {"A.TXT", "B.DOC", "R.TXT", "README"}},
        {0x16, {"A.TXT", "B.DOC", "H.TXT", "R.TXT", "README", "S.SYS", "SUB"}},
        {services::ATTR_VOLUME, {}},
    };
    for (const auto& c : cases) {
        // The cast prints the attribute as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(walk("C:\\*.*", c.attribute), c.names) << int(c.attribute);
    }
    // A directory inside a hidden one is both: it needs both bits.
    fs::create_directory(root_ / "HDIR");
    ASSERT_TRUE(mark("HDIR", "0x12"));
    EXPECT_EQ(walk("HDIR", services::ATTR_DIRECTORY), Names{});
    EXPECT_EQ(walk("HDIR", services::ATTR_DIRECTORY | services::ATTR_HIDDEN), Names{"HDIR"});
}

TEST_F(FindTest, SubdirectoriesShowDotEntriesToDirectorySearches) {
    fs::create_directory(root_ / "SUB" / "DEEPER");
    EXPECT_EQ(walk("C:\\SUB\\*.*", services::ATTR_DIRECTORY),
              (Names{".", "..", "DEEPER", "INNER.TXT"}));
    EXPECT_EQ(walk("C:\\SUB\\*.*", 0), (Names{"INNER.TXT"}));
    // The walks above ran to their end, so a new search puts the first hit, the "." entry, into
    // the record.
    ASSERT_TRUE(services::find_first_entry("C:\\SUB\\*.*", services::ATTR_DIRECTORY).ok());
    EXPECT_EQ(record_[services::FIND_ATTRIBUTE], services::ATTR_DIRECTORY);
    // The root has none.
    EXPECT_EQ(walk("C:\\*", services::ATTR_DIRECTORY), (Names{"README", "SUB"}));
    // A directory found by its own name, as a copy's destination test does.
    ASSERT_TRUE(services::find_first_entry("C:\\SUB", services::ATTR_DIRECTORY).ok());
    EXPECT_EQ(name(), "SUB");
    EXPECT_EQ(record_[services::FIND_ATTRIBUTE], services::ATTR_DIRECTORY);
    // The parent directory exists, so a missing directory bit means no match, not a bad path.
    EXPECT_EQ(services::find_first_entry("C:\\SUB", 0).error, services::ERR_NO_MORE_FILES);
    ASSERT_TRUE(services::find_first_entry("C:\\SUB\\.", services::ATTR_DIRECTORY).ok());
    EXPECT_EQ(name(), "SUB");
    // With nothing behind the last backslash, or behind the drive's colon, there is no name to
    // match, even for a directory search.
    EXPECT_EQ(services::find_first_entry("C:\\SUB\\", services::ATTR_DIRECTORY).error,
              services::ERR_NO_MORE_FILES);
    EXPECT_EQ(services::find_first_entry("C:", services::ATTR_DIRECTORY).error,
              services::ERR_NO_MORE_FILES);
}

TEST_F(FindTest, FillsTheRecordAsDosLaysItOut) {
    // A filler other than zero tells bytes the search cleared from bytes it never wrote.
    memset(record_, 0xEE, sizeof record_);
    // Hours, minutes and two-second units: 9, 30 and 10 stand for 09:30:20. The date below packs
    // years since 1980, month and day: 11, 3 and 14 stand for 14 March 1991.
    const uint16_t time = uint16_t(9 << 11 | 30 << 5 | 10);
    const uint16_t date = uint16_t(11 << 9 | 3 << 5 | 14);
    // The first entry is the access time, left as it is; only the modification time is set.
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {host::unpack_dos_stamp(host::PackedStamp{time, date}), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "R.TXT").c_str(), times, 0), 0);
    // 70000 is 65536 + 4464, too large for one word, so the size must come out as high word 1 and
    // low word 4464.
    std::ofstream(root_ / "BIG.DAT", std::ios::binary) << std::string(70000, 'x');

    ASSERT_TRUE(services::find_first_entry("r.txt", 0).ok());
    EXPECT_EQ(record_[services::FIND_ATTRIBUTE], services::ATTR_ARCHIVE | services::ATTR_READ_ONLY);
    EXPECT_EQ(word(services::FIND_TIME), time);
    EXPECT_EQ(word(services::FIND_DATE), date);
    EXPECT_EQ(word(services::FIND_SIZE), 1);
    EXPECT_EQ(word(services::FIND_SIZE + 2), 0);
    EXPECT_EQ(name(), "R.TXT");
    // R.TXT has five characters, so the check starts at its closing NUL.
    for (size_t i = services::FIND_NAME + 5; i < services::FIND_RECORD_SIZE; ++i) {
        EXPECT_EQ(record_[i], 0) << i;  // the name's room is cleared behind it
    }
    for (size_t i = services::FIND_RECORD_SIZE; i < sizeof record_; ++i) {
        EXPECT_EQ(record_[i], 0xEE) << i;  // nothing beyond the 43 bytes
    }

    ASSERT_TRUE(services::find_first_entry("BIG.DAT", 0).ok());
    EXPECT_EQ(word(services::FIND_SIZE) | uint32_t(word(services::FIND_SIZE + 2)) << 16, 70000u);
    EXPECT_EQ(record_[services::FIND_ATTRIBUTE], services::ATTR_ARCHIVE);
}

TEST_F(FindTest, ErrorNumbers) {
    EXPECT_EQ(services::find_first_entry("NOSUCH.*", 0).error, services::ERR_NO_MORE_FILES);
    EXPECT_EQ(services::find_first_entry("C:\\SUB\\*.DOC", 0).error, services::ERR_NO_MORE_FILES);
    EXPECT_EQ(services::find_first_entry("C:\\NODIR\\*.*", 0).error, services::ERR_PATH_NOT_FOUND);
    // Wildcards count only in the last part of a path: S* is not expanded to SUB.
    EXPECT_EQ(services::find_first_entry("C:\\S*\\*.*", 0).error, services::ERR_PATH_NOT_FOUND);
    EXPECT_EQ(services::find_first_entry("B:\\*.*", 0).error, services::ERR_PATH_NOT_FOUND);
    EXPECT_EQ(services::find_first_entry("C:\\A+B", 0).error, services::ERR_PATH_NOT_FOUND);
    // Names the host cannot show as 8.3, and links that leave the drive, are never found.
    EXPECT_EQ(services::find_first_entry("OUT.TXT", 0).error, services::ERR_NO_MORE_FILES);
    EXPECT_EQ(services::find_first_entry("A LONG*.*", 0).error, services::ERR_PATH_NOT_FOUND);
    // The long name also begins with an A, yet a pattern wide enough for it yields A.TXT alone.
    EXPECT_EQ(walk("A*.*", 0), Names{"A.TXT"});

    ASSERT_TRUE(services::find_first_entry("B.DOC", 0).ok());
    // A search that has run out stays out: asking again gives the same error.
    EXPECT_EQ(services::find_next_entry().error, services::ERR_NO_MORE_FILES);
    EXPECT_EQ(services::find_next_entry().error, services::ERR_NO_MORE_FILES);
    memset(record_, 0, sizeof record_);  // a record that belongs to no search
    EXPECT_EQ(services::find_next_entry().error, services::ERR_NO_MORE_FILES);
}

TEST_F(FindTest, DeletingDuringAWalkDoesNotDisturbIt) {
    for (const char* name : {"D1.TMP", "D2.TMP", "D3.TMP", "D4.TMP"}) {
        make_file(name, name);
    }
    Names seen;
    char path[16];
    for (services::Result r = services::find_first_entry("*.TMP", 0); r.ok();
         r = services::find_next_entry()) {
        seen.push_back(name());
        ASSERT_TRUE(services::delete_file(name().c_str()).ok());
        // A file made during the walk is not part of it.
        snprintf(path, sizeof path, "N%zu.TMP", seen.size());
        // The new name matches *.TMP and sorts behind the D files, so a walk that read the
        // directory afresh would come upon it.
        const services::Result made = services::create_file(path, 0);
        ASSERT_TRUE(made.ok());
        services::close_handle(made.value);
    }
    EXPECT_EQ(seen, (Names{"D1.TMP", "D2.TMP", "D3.TMP", "D4.TMP"}));
    // Shows that the deletions took effect while the walk went on.
    EXPECT_EQ(walk("D*.TMP", 0), Names{});
}

TEST_F(FindTest, FindNextFollowsTheRecordInTheCurrentArea) {
    uint8_t other[services::FIND_RECORD_SIZE] = {};
    ASSERT_TRUE(services::find_first_entry("*.TXT", 0).ok());
    EXPECT_EQ(name(), "A.TXT");
    services::set_transfer_area(services::far_pointer_to(other));
    EXPECT_EQ(services::get_transfer_area().raw, services::far_pointer_to(other).raw);
    ASSERT_TRUE(services::find_first_entry("SUB\\*.*", 0).ok());
    EXPECT_STREQ(reinterpret_cast<const char*>(other + services::FIND_NAME), "INNER.TXT");
    services::set_transfer_area(services::far_pointer_to(record_));
    // The first search resumes behind A.TXT although another ran in between: its position belongs
    // to its record, not to the latest search.
    ASSERT_TRUE(services::find_next_entry().ok());
    EXPECT_EQ(name(), "R.TXT");
    services::set_transfer_area(services::far_pointer_to(other));
    EXPECT_EQ(services::find_next_entry().error, services::ERR_NO_MORE_FILES);
    services::set_transfer_area(services::far_pointer_to(record_));
    EXPECT_EQ(services::find_next_entry().error, services::ERR_NO_MORE_FILES);
}

TEST_F(FindTest, TheDefaultAreaIsInTheProgramSegmentPrefix) {
    // Starting the file services again replaces the area SetUp chose, so the hits below no longer
    // land in record_.
    host::files_start();
    // Offset 0x80 with 128 bytes is the last half of the 256-byte prefix, room enough for the
    // 43-byte record.
    const uint8_t* tail = host::far_span(services::program_segment(), 0x80, 128);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(services::get_transfer_area().raw, reinterpret_cast<uintptr_t>(tail));
    ASSERT_TRUE(services::find_first_entry("README", 0).ok());
    EXPECT_EQ(services::far_read_byte(services::program_segment(), 0x80 + services::FIND_NAME),
              'R');
}

TEST_F(FindTest, DevicesAreFoundByNameInExistingDirectories) {
    // No such file exists in SUB; the device name alone makes the hit, even with attribute zero.
    ASSERT_TRUE(services::find_first_entry("C:\\SUB\\NUL", 0).ok());
    EXPECT_EQ(name(), "NUL");
    EXPECT_EQ(record_[services::FIND_ATTRIBUTE], 0x40);
    EXPECT_EQ(services::find_next_entry().error, services::ERR_NO_MORE_FILES);
    // The extension is ignored for a device, and the record shows the bare name in upper case.
    ASSERT_TRUE(services::find_first_entry("prn.txt", 0).ok());
    EXPECT_EQ(name(), "PRN");
    EXPECT_EQ(services::find_first_entry("C:\\NODIR\\NUL", 0).error, services::ERR_PATH_NOT_FOUND);
}

}  // namespace
