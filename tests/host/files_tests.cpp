// The handle services (3Ch to 46h, 57h), deletion (41h) and renaming (56h)
// over host files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "platform/host/dos_attributes.h"
#include "platform/host/dos_time.h"
#include "platform/host/files.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/host/drive_fixture.h"

namespace {

// Set: this process's fcntl refuses open-file-description locks, as some
// network and FUSE file systems do.
bool g_refuse_ofd_locks = false;

// Bytes this process's getrandom gives, one call after another (each call
// gets one byte value repeated); empty: the C library's own.
std::vector<uint8_t> g_random_fills;

}  // namespace

// Defined in the test program itself, this stands in for the C library's function. While a fill is
// waiting the flags are ignored and the full length is returned, so the caller sees a complete
// read.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (!g_random_fills.empty()) {
        // The whole buffer gets one byte value, whatever its length, and the entry is then used
        // up. With {0, 1, 2} the first call is all zeros, the second all ones, the third all twos,
        // and the fourth goes to the real function.
        std::memset(buffer, g_random_fills.front(), length);
        g_random_fills.erase(g_random_fills.begin());
        return ssize_t(length);
    }
    using GetRandom = ssize_t (*)(void*, size_t, unsigned int);
    // RTLD_NEXT searches the libraries after this program. A plain lookup by name could find this
    // same function and recurse without end. The static keeps the address, so the lookup is done
    // once.
    static const GetRandom real = reinterpret_cast<GetRandom>(dlsym(RTLD_NEXT, "getrandom"));
    return real(buffer, length, flags);
}

// The host platform's fcntl calls reach this one before the C library's.
extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    // The third argument is taken as a pointer whichever command is given and handed on as it
    // came, so the lock commands get their struct flock through to the real call.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // The two commands that set a lock are refused; F_OFD_GETLK and everything else still reach
    // the real fcntl. EINVAL is how the kernel answers a command it does not support.
    if (g_refuse_ofd_locks && (command == F_OFD_SETLK || command == F_OFD_SETLKW)) {
        errno = EINVAL;
        return -1;
    }
    using Fcntl = int (*)(int, int, ...);
    static const Fcntl real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
    return real(fd, command, argument);
}

namespace {

namespace fs = std::filesystem;
namespace t = host::testing;

class FileTest : public host_files_test::DriveTest {
  protected:
    // The base SetUp must run first: it sets root_ and creates the directory that the files go
    // into.
    void SetUp() override {
        DriveTest::SetUp();
        fs::create_directory(root_ / "GRADES");
        make_file("GRADES/STATUS.DBF", "0123456789");
        make_file("LOCKED.TXT", "locked");
        // The write bits go after the contents are in place, because an ordinary user could not
        // open the file for writing afterwards.
        chmod((root_ / "LOCKED.TXT").c_str(), 0444);
    }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed open
    // is therefore recorded, and the test carries on with whatever value the result holds.
    uint16_t open(const char* path, services::OpenMode mode) {
        const services::Result result = services::open_file(path, mode);
        EXPECT_TRUE(result.ok()) << path << " error " << result.error;
        return result.value;
    }
    // Reads from the current position to the end. The small buffer makes longer texts take several
    // calls: "hello, world" comes as 7 bytes, then 5, then a count of 0 that ends the loop. An
    // error ends it too, or the loop would not stop.
    std::string read_all(uint16_t handle) {
        std::string text;
        char buffer[7];
        for (;;) {
            const services::Result got = services::read_handle(handle, buffer, sizeof buffer);
            EXPECT_TRUE(got.ok());
            if (!got.ok() || got.value == 0) {
                return text;
            }
            text.append(buffer, got.value);
        }
    }
    // The mask drops the file type bits from st_mode and keeps the permission bits with
    // set-user-ID, set-group-ID and sticky.
    mode_t mode_of(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status.st_mode & 07777;
    }
};

TEST_F(FileTest, CreateWriteReadAndClose) {
    // The path is relative and in lower case: it has to find the existing GRADES from the current
    // directory of C:, and the new name has to be stored in upper case.
    const services::Result created = services::create_file("grades\\new.txt", 0);
    ASSERT_TRUE(created.ok());
    EXPECT_GE(created.value, 5);  // 0 to 4 are the standard handles
    const services::Result written = services::write_handle(created.value, "hello, world", 12);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value, 12);
    ASSERT_TRUE(services::close_handle(created.value).ok());
    EXPECT_EQ(read_host(root_ / "GRADES" / "NEW.TXT"), "hello, world");
    // On a host that tells case apart this shows that no second, lower-case spelling was created.
    EXPECT_FALSE(fs::exists(root_ / "GRADES" / "new.txt"));

    const uint16_t handle = open("C:\\GRADES\\NEW.TXT", services::OPEN_READ);
    EXPECT_EQ(read_all(handle), "hello, world");
    ASSERT_TRUE(services::close_handle(handle).ok());
    // The first close freed the number, so a second close must report it and not succeed quietly.
    EXPECT_EQ(services::close_handle(handle).error, services::ERR_INVALID_HANDLE);

    // Creating again empties the file: nothing of the old bytes is left.
    const services::Result again = services::create_file("C:\\GRADES\\STATUS.DBF", 0);
    ASSERT_TRUE(again.ok());
    // Two bytes over the old ten would read "ab23456789" if create had kept the contents.
    ASSERT_TRUE(services::write_handle(again.value, "ab", 2).ok());
    services::close_handle(again.value);
    EXPECT_EQ(read_host(root_ / "GRADES" / "STATUS.DBF"), "ab");
}

// 5Bh makes only what is not there: a file, a directory or a host entry of
// that name (a link out of the drive) is refused and left as it was.
TEST_F(FileTest, CreateNewMakesOnlyWhatIsNotThere) {
    const services::Result made = services::create_new_file("C:\\GRADES\\FRESH.TXT", 0);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(services::write_handle(made.value, "new", 3).ok());
    services::close_handle(made.value);
    EXPECT_EQ(read_host(root_ / "GRADES" / "FRESH.TXT"), "new");

    fs::create_directory(root_ / "GRADES" / "SUB");
    // The link's target lies outside the drive. The entry itself has to count as taken, without
    // the link being followed.
    fs::create_symlink("/etc/passwd", root_ / "GRADES" / "OUT.TXT");
    // The lower-case spelling is in the list because DOS names ignore case: fresh.txt must collide
    // with the FRESH.TXT made above.
    for (const char* name : {"C:\\GRADES\\FRESH.TXT", "C:\\GRADES\\fresh.txt", "C:\\GRADES\\SUB",
                             "C:\\GRADES\\OUT.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(services::create_new_file(name, 0).error, services::ERR_FILE_EXISTS);
    }
    EXPECT_EQ(read_host(root_ / "GRADES" / "FRESH.TXT"), "new");
    EXPECT_TRUE(fs::is_symlink(root_ / "GRADES" / "OUT.TXT"));
}

TEST_F(FileTest, RefusalsGiveDosErrorNumbers) {
    fs::create_directory(root_ / "SHUT");
    chmod((root_ / "SHUT").c_str(), 0555);
    // The calls are made while this array is being built, from top to bottom, and the loop below
    // compares the stored results. None of them may leave a handle open. The null buffer in "read
    // bad handle" is harmless because the handle is refused first.
    const struct {
        const char* label;
        services::Result result;
        uint16_t error;
    } cases[] = {
        {"open missing", services::open_file("C:\\NOSUCH.TXT", services::OPEN_READ),
         services::ERR_FILE_NOT_FOUND},
        {"open missing path", services::open_file("C:\\NO\\X.TXT", services::OPEN_READ),
         services::ERR_PATH_NOT_FOUND},
        {"open directory", services::open_file("C:\\GRADES", services::OPEN_READ),
         services::ERR_ACCESS_DENIED},
        {"open read-only to write", services::open_file("C:\\LOCKED.TXT", services::OPEN_WRITE),
         services::ERR_ACCESS_DENIED},
        {"open read-only to update",
         services::open_file("C:\\LOCKED.TXT", services::OPEN_READ_WRITE),
         services::ERR_ACCESS_DENIED},
        {"open bad access code", services::open_file("C:\\LOCKED.TXT", services::OpenMode(3)),
         services::ERR_INVALID_ACCESS_CODE},
        {"open wildcard", services::open_file("C:\\*.TXT", services::OPEN_READ),
         services::ERR_PATH_NOT_FOUND},
        {"open unmounted drive", services::open_file("B:\\X.TXT", services::OPEN_READ),
         services::ERR_PATH_NOT_FOUND},
        {"create over read-only", services::create_file("C:\\LOCKED.TXT", 0),
         services::ERR_ACCESS_DENIED},
        {"create over directory", services::create_file("C:\\GRADES", 0),
         services::ERR_ACCESS_DENIED},
        {"create in read-only directory", services::create_file("C:\\SHUT\\NEW.TXT", 0),
         services::ERR_ACCESS_DENIED},
        {"create missing path", services::create_file("C:\\NO\\NEW.TXT", 0),
         services::ERR_PATH_NOT_FOUND},
        {"create bad name", services::create_file("C:\\A+B.TXT", 0), services::ERR_PATH_NOT_FOUND},
        {"create directory attribute",
         services::create_file("C:\\NEWDIR", services::ATTR_DIRECTORY),
         services::ERR_ACCESS_DENIED},
        {"close never opened", services::close_handle(12), services::ERR_INVALID_HANDLE},
        {"close beyond the table", services::close_handle(400), services::ERR_INVALID_HANDLE},
        {"read bad handle", services::read_handle(19, nullptr, 1), services::ERR_INVALID_HANDLE},
        {"write bad handle", services::write_handle(65535, "x", 1), services::ERR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.error, c.error) << c.label;
    }
    // The error number alone does not prove that nothing happened: a refused create might still
    // have emptied the file or left a new entry behind.
    EXPECT_EQ(read_host(root_ / "LOCKED.TXT"), "locked");
    EXPECT_FALSE(fs::exists(root_ / "SHUT" / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(root_ / "NEWDIR"));
}

// The kernel lets root write a file that has no write bits, so the services cannot rely on the
// host's open to fail. They have to look at the mode bits themselves.
TEST_F(FileTest, ReadOnlyComesFromTheModeBitsEvenForRoot) {
    // Whoever runs the tests, a file without write bits stays unwritten.
    const uint16_t reader = open("C:\\LOCKED.TXT", services::OPEN_READ);
    EXPECT_EQ(read_all(reader), "locked");
    EXPECT_EQ(services::write_handle(reader, "x", 1).error, services::ERR_ACCESS_DENIED);
    services::close_handle(reader);
    // Any write bit, the group's or the others' too, makes the file writable.
    const struct {
        // Read-only means that none of the three write bits is set. 0464 has the group's and 0446
        // the others', so both count as writable; 0000 and 0555 have none.
        mode_t mode;
        uint8_t read_only;
    } modes[] = {{0444, 1}, {0000, 1}, {0555, 1}, {0644, 0}, {0464, 0}, {0446, 0}, {0200, 0}};
    for (const auto& m : modes) {
        chmod((root_ / "LOCKED.TXT").c_str(), m.mode);
        struct stat status {};
        ASSERT_EQ(stat((root_ / "LOCKED.TXT").c_str(), &status), 0);
        // Bit 0 of the DOS attribute byte is read-only; the other bits do not matter here.
        EXPECT_EQ(host::dos_attributes((root_ / "LOCKED.TXT").string(), status) & 1, m.read_only)
            << std::oct << m.mode;
        // Deletion is tried for the read-only modes alone. A writable file would really be
        // removed, and the next round would have nothing to work on.
        if (m.read_only) {
            EXPECT_EQ(services::open_file("C:\\LOCKED.TXT", services::OPEN_WRITE).error,
                      services::ERR_ACCESS_DENIED);
            EXPECT_EQ(services::delete_file("C:\\LOCKED.TXT").error, services::ERR_ACCESS_DENIED);
        }
    }
    // The last mode tried, 0200, has no read bit, so an ordinary user could not read the file back
    // without this.
    chmod((root_ / "LOCKED.TXT").c_str(), 0444);
    EXPECT_EQ(read_host(root_ / "LOCKED.TXT"), "locked");

    // Create with the read-only attribute: the handle writes, later opens may not.
    const services::Result created =
        services::create_file("C:\\MINE.TXT", services::ATTR_READ_ONLY);
    ASSERT_TRUE(created.ok());
    // Access is settled when the handle is given out, so this one may write although the file's
    // mode already forbids later opens for writing.
    EXPECT_EQ(services::write_handle(created.value, "kept", 4).value, 4);
    services::close_handle(created.value);
    EXPECT_EQ(mode_of(root_ / "MINE.TXT") & 0222, 0u);
    EXPECT_EQ(read_host(root_ / "MINE.TXT"), "kept");
    EXPECT_EQ(services::open_file("C:\\MINE.TXT", services::OPEN_READ_WRITE).error,
              services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::delete_file("C:\\MINE.TXT").error, services::ERR_ACCESS_DENIED);
}

TEST_F(FileTest, HiddenAndSystemAttributesGoToTheExtendedAttribute) {
    const services::Result created =
        services::create_file("C:\\SECRET.SYS", services::ATTR_HIDDEN | services::ATTR_SYSTEM);
    ASSERT_TRUE(created.ok());
    services::close_handle(created.value);
    // Fifteen bytes at most are read into sixteen zeroed ones, which leaves a final NUL for the
    // string built below.
    char value[16] = {};
    const ssize_t length = getxattr((root_ / "SECRET.SYS").c_str(), "user.DOSATTRIB", value, 15);
    // Some file systems have no user extended attributes. The rest of the test cannot run there,
    // and that is no fault of the services.
    if (length < 0 && errno == ENOTSUP) {
        GTEST_SKIP() << "no extended attributes on this file system";
    }
    // The text is the attribute byte in hexadecimal: 0x02 hidden, 0x04 system and 0x20 archive
    // make 0x26. Clamping the length turns a failure's -1 into an empty string, where size_t would
    // make it a huge size.
    EXPECT_EQ(std::string(value, size_t(std::max<ssize_t>(length, 0))), "0x26");
    // The archive bit is masked out: 0x26 & 0x06 is 0x06.
    EXPECT_EQ(host::stored_hidden_system((root_ / "SECRET.SYS").string()), 0x06);
    // Emptying it with attribute 0 makes it an ordinary file again.
    const services::Result again = services::create_file("C:\\SECRET.SYS", 0);
    ASSERT_TRUE(again.ok());
    services::close_handle(again.value);
    EXPECT_EQ(host::stored_hidden_system((root_ / "SECRET.SYS").string()), 0);

    // Forms written by other tools: a final NUL, upper-case digits; junk is ignored.
    const struct {
        const char* bytes;
        // The size is given separately because a form may contain a NUL: "0x24\0" is five bytes
        // long.
        size_t size;
        uint8_t expected;
    } forms[] = {{"0x22", 4, 0x02}, {"0x24\0", 5, 0x04}, {"0X2F", 4, 0x06}, {"0x2", 3, 0x02},
                 {"22", 2, 0},      {"0x", 2, 0},        {"0xzz", 4, 0},    {"0x123", 5, 0}};
    // What parses is masked with 0x06, so 0x2F gives 0x06 and 0x22 gives 0x02. A missing prefix,
    // no digits, a non-digit or a third digit rejects the whole value: 0x123 gives 0, where
    // masking it would have given 0x02.
    for (const auto& form : forms) {
        ASSERT_EQ(
            setxattr((root_ / "SECRET.SYS").c_str(), "user.DOSATTRIB", form.bytes, form.size, 0),
            0);
        EXPECT_EQ(host::stored_hidden_system((root_ / "SECRET.SYS").string()), form.expected)
            << std::string(form.bytes, form.size);
    }
}

TEST_F(FileTest, SeekMovesTheSharedPosition) {
    const uint16_t handle = open("C:\\GRADES\\STATUS.DBF", services::OPEN_READ_WRITE);
    // The steps follow one position: 4, then 7 after three bytes, back 2 to 5, then 9 as one
    // before the end of ten bytes.
    EXPECT_EQ(services::seek_handle(handle, 4, services::SEEK_FROM_START).value, 4u);
    char buffer[3];
    ASSERT_EQ(services::read_handle(handle, buffer, 3).value, 3);
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(services::seek_handle(handle, -2, services::SEEK_FROM_CURRENT).value, 5u);
    EXPECT_EQ(services::seek_handle(handle, -1, services::SEEK_FROM_END).value, 9u);
    // One byte is left, so three asked for give a count of 1 and no error. The next read gives 0,
    // which is how the end of the file shows.
    ASSERT_EQ(services::read_handle(handle, buffer, 3).value, 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(services::read_handle(handle, buffer, 3).value, 0);  // the end

    // Before the start: DOS reports the position in 32 bits, the I/O then fails.
    const services::LongResult before = services::seek_handle(handle, -20, services::SEEK_FROM_END);
    ASSERT_TRUE(before.ok());
    // Twenty back from the end of ten bytes is -10, reported as 0xFFFFFFF6. The seek itself
    // succeeds; the read and write after it are what fail.
    EXPECT_EQ(before.value, uint32_t(-10));
    EXPECT_EQ(services::read_handle(handle, buffer, 1).error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::write_handle(handle, "x", 1).error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::seek_handle(handle, 0, services::SeekOrigin(3)).error,
              services::ERR_INVALID_FUNCTION);

    // Writing past the end extends the file; a write of 0 bytes cuts it there.
    ASSERT_EQ(services::seek_handle(handle, 12, services::SEEK_FROM_START).value, 12u);
    ASSERT_EQ(services::write_handle(handle, "AB", 2).value, 2);
    // Offsets 10 and 11 were skipped and read as zero bytes. The length is spelled out because a
    // plain C string would stop at the first of them.
    EXPECT_EQ(read_host(root_ / "GRADES" / "STATUS.DBF"), std::string("0123456789\0\0AB", 14));
    services::seek_handle(handle, 3, services::SEEK_FROM_START);
    // With the position at 3, writing nothing makes 3 the new size, so "012" remains. The count of
    // 0 is here a success and not a full disk.
    const services::Result cut = services::write_handle(handle, "", 0);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut.value, 0);
    EXPECT_EQ(read_host(root_ / "GRADES" / "STATUS.DBF"), "012");
    services::close_handle(handle);
    EXPECT_EQ(services::seek_handle(handle, 0, services::SEEK_FROM_START).error,
              services::ERR_INVALID_HANDLE);
}

TEST_F(FileTest, AccessModesLimitReadsAndWrites) {
    // Opening to write keeps the contents, unlike create. The refused read must also leave the
    // position at 0, or the W would not land on the first digit.
    const uint16_t writer = open("C:\\GRADES\\STATUS.DBF", services::OPEN_WRITE);
    char buffer[4];
    EXPECT_EQ(services::read_handle(writer, buffer, 4).error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::write_handle(writer, "W", 1).value, 1);
    services::close_handle(writer);
    const uint16_t reader = open("C:\\GRADES\\STATUS.DBF", services::OPEN_READ);
    EXPECT_EQ(services::write_handle(reader, "R", 1).error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(read_all(reader), "W123456789");
    services::close_handle(reader);
}

// A limit on file size stands in for the full disk: the host writes what still fits and then
// refuses, much as it would with no space left.
TEST_F(FileTest, AFullDiskGivesAShortCountWithoutError) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ ends the process. Ignored, it leaves the write to fail with an error the
    // services can handle.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    const services::Result created = services::create_file("C:\\FULL.DAT", 0);
    ASSERT_TRUE(created.ok());

    struct rlimit limit = saved;
    // Lowering just the soft limit lets an ordinary user raise it again afterwards.
    limit.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string bytes(100, 'z');
    // Ten of the hundred bytes fit. The second write starts at the limit and stores nothing, yet
    // reports success with a count of 0, since DOS programs find a full disk by comparing counts.
    const services::Result first = services::write_handle(created.value, bytes.data(), 100);
    const services::Result second = services::write_handle(created.value, bytes.data(), 100);
    // Limit and signal handling belong to the whole process, so both are put back before the
    // checks, whose failures may themselves write output.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_TRUE(first.ok());
    EXPECT_EQ(first.value, 10);
    EXPECT_TRUE(second.ok());
    EXPECT_EQ(second.value, 0);
    services::close_handle(created.value);
    EXPECT_EQ(fs::file_size(root_ / "FULL.DAT"), 10u);
}

TEST_F(FileTest, DuplicatesShareTheOpenFile) {
    const uint16_t handle = open("C:\\GRADES\\STATUS.DBF", services::OPEN_READ_WRITE);
    const services::Result copy = services::duplicate_handle(handle);
    ASSERT_TRUE(copy.ok());
    EXPECT_NE(copy.value, handle);
    char buffer[3];
    ASSERT_EQ(services::read_handle(handle, buffer, 3).value, 3);
    // The first handle took "012". The copy goes on at 3 and gives "345", which separate positions
    // would not.
    ASSERT_EQ(services::read_handle(copy.value, buffer, 3).value, 3);
    EXPECT_EQ(std::string(buffer, 3), "345");
    // Closing one leaves the other open.
    ASSERT_TRUE(services::close_handle(handle).ok());
    ASSERT_EQ(services::read_handle(copy.value, buffer, 3).value, 3);
    EXPECT_EQ(std::string(buffer, 3), "678");

    // Force duplicate onto standard output: what goes to 1 lands in the file.
    const services::Result saved = services::duplicate_handle(1);
    ASSERT_TRUE(saved.ok());
    const services::Result forced = services::force_duplicate_handle(copy.value, 1);
    ASSERT_TRUE(forced.ok());
    EXPECT_EQ(forced.value, 1);
    // Three reads of three bytes left the shared position at 9, so X replaces the last digit and Y
    // makes the file one byte longer.
    ASSERT_EQ(services::write_handle(1, "XY", 2).value, 2);
    ASSERT_TRUE(services::force_duplicate_handle(saved.value, 1).ok());
    services::close_handle(saved.value);
    services::close_handle(copy.value);
    EXPECT_EQ(read_host(root_ / "GRADES" / "STATUS.DBF"), "012345678XY");
    // Handle 1 must be the screen again, even though the saved copy it was restored from is closed
    // by now.
    ASSERT_TRUE(services::write_handle(1, "ON SCREEN", 9).ok());
    EXPECT_EQ(t::screen_rows()[0], "ON SCREEN");

    EXPECT_EQ(services::duplicate_handle(15).error, services::ERR_INVALID_HANDLE);
    EXPECT_EQ(services::force_duplicate_handle(15, 1).error, services::ERR_INVALID_HANDLE);
    // The table ends at handle 19, so 20 is no valid target. Forcing a handle onto itself, on the
    // next line, is allowed and has to leave it open.
    EXPECT_EQ(services::force_duplicate_handle(1, 20).error, services::ERR_INVALID_HANDLE);
    EXPECT_TRUE(services::force_duplicate_handle(1, 1).ok());
}

TEST_F(FileTest, TwentyHandlesAtMost) {
    std::vector<uint16_t> handles;
    // Five standard handles leave 5 to 19, fifteen in all. Each open takes the lowest free number,
    // and opening the same file again uses up another handle.
    for (int i = 5; i < 20; ++i) {
        const services::Result opened = services::open_file("C:\\LOCKED.TXT", services::OPEN_READ);
        ASSERT_TRUE(opened.ok()) << i;
        EXPECT_EQ(opened.value, i);
        handles.push_back(opened.value);
    }
    EXPECT_EQ(services::open_file("C:\\LOCKED.TXT", services::OPEN_READ).error,
              services::ERR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(services::create_file("C:\\NEW.TXT", 0).error, services::ERR_TOO_MANY_OPEN_FILES);
    // The lack of a handle has to be noticed before the host file is made, or an empty file would
    // be left behind.
    EXPECT_FALSE(fs::exists(root_ / "NEW.TXT"));
    EXPECT_EQ(services::duplicate_handle(1).error, services::ERR_TOO_MANY_OPEN_FILES);
    services::close_handle(handles[3]);
    // Devices take handles from the same table: NUL gets number 8, the one just freed.
    EXPECT_EQ(services::open_file("NUL", services::OPEN_READ).value, handles[3]);
    // A fresh start closes everything and gives back the standard handles.
    host::files_start();
    EXPECT_EQ(services::open_file("C:\\LOCKED.TXT", services::OPEN_READ).value, 5);
}

TEST_F(FileTest, StampsRoundTripInPackedWords) {
    const uint16_t handle = open("C:\\GRADES\\STATUS.DBF", services::OPEN_READ);
    // Hours go in from bit 11, minutes from bit 5 and seconds halved: 13:45:58 gives 26624 + 1440
    // + 29, or 0x6DBD. The date packs years since 1980 from bit 9 and the month from bit 5.
    const uint16_t time = uint16_t(13 << 11 | 45 << 5 | 58 / 2);
    const uint16_t date = uint16_t((2024 - 1980) << 9 | 2 << 5 | 29);
    // The handle was opened to read, and that is enough to set the stamp.
    ASSERT_TRUE(services::set_file_stamp(handle, time, date).ok());
    const services::FileStamp stamp = services::get_file_stamp(handle);
    ASSERT_TRUE(stamp.ok());
    EXPECT_EQ(stamp.time, time);
    EXPECT_EQ(stamp.date, date);
    services::close_handle(handle);

    struct stat status {};
    ASSERT_EQ(stat((root_ / "GRADES" / "STATUS.DBF").c_str(), &status), 0);
    struct tm local {};
    // The host's own time is checked as well, since a round trip alone would hide a wrong time
    // zone or epoch. tm_year counts from 1900 and tm_mon from 0, hence 124 and 1.
    localtime_r(&status.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 124);
    EXPECT_EQ(local.tm_mon, 1);
    EXPECT_EQ(local.tm_mday, 29);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 58);
    EXPECT_EQ(services::get_file_stamp(handle).error, services::ERR_INVALID_HANDLE);
    EXPECT_EQ(services::set_file_stamp(handle, time, date).error, services::ERR_INVALID_HANDLE);
}

// Uses the conversion functions alone and needs no drive. The word 0x0021 is year 0, month 1, day
// 1, which is 1 January 1980.
TEST(DosTime, PacksLocalTimeInTwoSecondUnits) {
    const struct {
        int year, month, day, hour, minute, second;
        uint16_t time, date;
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x0000, 0x0021},
        {1980, 1, 1, 0, 0, 1, 0x0000, 0x0021},  // odd seconds round down
        {1999, 12, 31, 23, 59, 59, uint16_t(23 << 11 | 59 << 5 | 29),
         uint16_t(19 << 9 | 12 << 5 | 31)},
        {2024, 2, 29, 13, 45, 7, uint16_t(13 << 11 | 45 << 5 | 3), uint16_t(44 << 9 | 2 << 5 | 29)},
        {1975, 6, 1, 12, 0, 0, 0x0000, 0x0021},  // before DOS's epoch: its first day
    };
    for (const auto& c : cases) {
        struct tm local {};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        // Minus one leaves it to mktime to find out whether summer time applied on that date.
        local.tm_isdst = -1;
        const host::PackedStamp packed = host::pack_dos_stamp(mktime(&local));
        EXPECT_EQ(packed.time, c.time) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(packed.date, c.date) << c.year << "-" << c.month << "-" << c.day;
        // Dates before 1980 have already been replaced by the first day, so going back is not
        // tried for them. The packed words are compared and not the seconds, because 59 is stored
        // as 29 and comes back as 58.
        if (c.year >= 1980) {
            const time_t back = host::unpack_dos_stamp(packed);
            EXPECT_EQ(host::pack_dos_stamp(back).time, packed.time);
            EXPECT_EQ(host::pack_dos_stamp(back).date, packed.date);
        }
    }
}

TEST_F(FileTest, DeleteRemovesOnlyWhatDosMay) {
    // The link leads to a file inside the drive, so following it would be possible; deletion still
    // has to act on the entry that was named.
    fs::create_symlink(root_ / "GRADES" / "STATUS.DBF", root_ / "ALIAS.DBF");
    ASSERT_TRUE(services::delete_file("C:\\ALIAS.DBF").ok());
    EXPECT_FALSE(fs::is_symlink(root_ / "ALIAS.DBF"));
    EXPECT_TRUE(fs::exists(root_ / "GRADES" / "STATUS.DBF"));  // the link went, not its file

    ASSERT_TRUE(services::delete_file("grades\\status.dbf").ok());
    EXPECT_FALSE(fs::exists(root_ / "GRADES" / "STATUS.DBF"));
    // The refusals cover a read-only file, a directory, the root, a device name, missing files and
    // paths, a wildcard and a drive that is not mounted. NUL can be opened, but for deletion it
    // counts as not found.
    const struct {
        const char* path;
        uint16_t error;
    } refused[] = {
        {"C:\\LOCKED.TXT", services::ERR_ACCESS_DENIED},
        {"C:\\GRADES", services::ERR_ACCESS_DENIED},
        {"C:\\", services::ERR_ACCESS_DENIED},
        {"C:\\NUL", services::ERR_FILE_NOT_FOUND},
        {"C:\\GONE.TXT", services::ERR_FILE_NOT_FOUND},
        {"C:\\NO\\GONE.TXT", services::ERR_PATH_NOT_FOUND},
        {"C:\\*.TXT", services::ERR_PATH_NOT_FOUND},
        {"B:\\X.TXT", services::ERR_PATH_NOT_FOUND},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(services::delete_file(c.path).error, c.error) << c.path;
    }
    EXPECT_TRUE(fs::exists(root_ / "LOCKED.TXT"));
    EXPECT_TRUE(fs::exists(root_ / "GRADES"));
}

// A file of the drive that is a hard link to a file outside it is no way to
// write that file: writing is refused while the file has another name, and
// reading, renaming or deleting the drive's name changes nothing outside.
TEST_F(FileTest, AFileWithAnotherNameIsNeverWrittenThrough) {
    std::ofstream(outside_ / "SECRET.TXT") << "secret";
    // Both names now lead to the same data with a link count of 2, and nothing marks either as the
    // original.
    fs::create_hard_link(outside_ / "SECRET.TXT", root_ / "HARD.TXT");
    // The refusal has to come before the file is emptied; the check of SECRET.TXT further down
    // would otherwise find it empty.
    EXPECT_EQ(services::create_file("C:\\HARD.TXT", 0).error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::open_file("C:\\HARD.TXT", services::OPEN_WRITE).error,
              services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::open_file("C:\\HARD.TXT", services::OPEN_READ_WRITE).error,
              services::ERR_ACCESS_DENIED);
    EXPECT_EQ(read_host(outside_ / "SECRET.TXT"), "secret");
    const uint16_t handle = open("C:\\HARD.TXT", services::OPEN_READ);
    EXPECT_EQ(read_all(handle), "secret");
    services::close_handle(handle);
    // Renaming and deleting change directory entries and not the data, so both are allowed where
    // writing is not.
    ASSERT_TRUE(services::rename_file("C:\\HARD.TXT", "C:\\MOVED.TXT").ok());
    ASSERT_TRUE(services::delete_file("C:\\MOVED.TXT").ok());
    EXPECT_EQ(read_host(outside_ / "SECRET.TXT"), "secret");

    // With its other name gone, the file is an ordinary file again.
    fs::create_hard_link(outside_ / "SECRET.TXT", root_ / "ALONE.TXT");
    // This brings the link count down to 1, and create may empty the file after all.
    fs::remove(outside_ / "SECRET.TXT");
    const services::Result emptied = services::create_file("C:\\ALONE.TXT", 0);
    ASSERT_TRUE(emptied.ok());
    services::close_handle(emptied.value);
    EXPECT_EQ(fs::file_size(root_ / "ALONE.TXT"), 0u);
}

// 5Ah makes a new file of a name of its own (eight letters and digits) in
// the directory named, writes the name behind the path and gives a handle.
TEST_F(FileTest, TemporaryFilesGetNamesOfTheirOwn) {
    // The buffer must be writable and have room for the name: "C:\GRADES\" takes 10 characters, so
    // the name starts at offset 10.
    char first[80] = "C:\\GRADES\\";
    const services::Result made = services::create_temporary_file(first, 0);
    ASSERT_TRUE(made.ok()) << made.error;
    const std::string name = std::string(first).substr(10);
    ASSERT_EQ(name.size(), 8u) << first;
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    })) << name;
    ASSERT_TRUE(services::write_handle(made.value, "temporary", 9).ok());
    services::close_handle(made.value);
    EXPECT_EQ(read_host(root_ / "GRADES" / name), "temporary");

    char second[80] = "";  // the current directory
    const services::Result other = services::create_temporary_file(second, 0);
    ASSERT_TRUE(other.ok());
    services::close_handle(other.value);
    // With an empty path the name stands alone, without a drive or a backslash in front of it.
    EXPECT_EQ(std::strlen(second), 8u);
    EXPECT_NE(std::string(second), name);
    EXPECT_TRUE(fs::exists(root_ / second));

    // The path has to end in a backslash when it names a directory: "C:\GRADES" is refused
    // although GRADES exists.
    const struct {
        const char* path;
        uint16_t error;
    } refused[] = {
        {"C:\\GRADES", services::ERR_PATH_NOT_FOUND},
        {"C:\\NOSUCH\\", services::ERR_PATH_NOT_FOUND},
        {"B:\\", services::ERR_PATH_NOT_FOUND},
    };
    for (const auto& c : refused) {
        // Each path is copied because the service writes into its argument, and a string literal
        // must not be changed.
        char path[80];
        std::strcpy(path, c.path);
        EXPECT_EQ(services::create_temporary_file(path, 0).error, c.error) << c.path;
    }
    fs::create_directory(root_ / "LOCKED");
    chmod((root_ / "LOCKED").c_str(), 0555);
    char locked[80] = "C:\\LOCKED\\";
    EXPECT_EQ(services::create_temporary_file(locked, 0).error, services::ERR_ACCESS_DENIED);
}

// A made-up name that DOS would see already, in any host spelling, is passed
// over for the next one; so is a path that would grow beyond what DOS holds.
TEST_F(FileTest, TemporaryNamesAvoidNamesInUseAndOverlongPaths) {
    // The twin differs from AAAAAAAA in case alone. A host that tells case apart would accept
    // both, but DOS could not tell them apart.
    make_file("GRADES/aaaaaaaa", "a twin");
    make_file("GRADES/BBBBBBBB", "the name itself");
    g_random_fills = {0, 1, 2};  // AAAAAAAA, BBBBBBBB, then CCCCCCCC
    char path[160] = "C:\\GRADES\\";
    const services::Result made = services::create_temporary_file(path, 0);
    // Cleared before the first ASSERT, which could leave the test and let unused fills reach the
    // tests after it.
    g_random_fills.clear();
    ASSERT_TRUE(made.ok()) << made.error;
    services::close_handle(made.value);
    EXPECT_STREQ(path, "C:\\GRADES\\CCCCCCCC");
    EXPECT_EQ(read_host(root_ / "GRADES" / "aaaaaaaa"), "a twin");
    EXPECT_EQ(read_host(root_ / "GRADES" / "BBBBBBBB"), "the name itself");
    EXPECT_FALSE(fs::exists(root_ / "GRADES" / "AAAAAAAA"));

    // With the name, 127 bytes is the most a path may have.
    std::string dots;
    // Each ".\" stays in the same directory and adds two characters, 110 in all. "C:GRADES\" makes
    // 119, and 8 more for the name give exactly 127; "C:\GRADES\" makes one more and is refused.
    for (int i = 0; i < 55; ++i) {
        dots += ".\\";
    }
    const auto before = std::distance(fs::directory_iterator(root_ / "GRADES"), {});
    const struct {
        std::string text;
        bool made;
    } cases[] = {{"C:GRADES\\" + dots, true}, {"C:\\GRADES\\" + dots, false}};
    for (const auto& c : cases) {
        // The service adds eight characters and a NUL, so nine bytes must be left over.
        ASSERT_LE(c.text.size(), sizeof path - 9);
        std::strcpy(path, c.text.c_str());
        const services::Result result = services::create_temporary_file(path, 0);
        EXPECT_EQ(result.ok(), c.made) << c.text.size();
        if (result.ok()) {
            EXPECT_EQ(std::strlen(path), 127u);
            services::close_handle(result.value);
        } else {
            EXPECT_EQ(result.error, services::ERR_ACCESS_DENIED);
            // A refused call leaves the caller's path as it was, without half a name behind it.
            EXPECT_EQ(std::string(path), c.text);
        }
    }
    // Of the two calls one made a file, and the other must not have left one behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "GRADES"), {}), before + 1);
}

// Where the file system takes no locks a temporary file cannot be held: 5Ah
// fails and leaves no file of the names it tried.
TEST_F(FileTest, ATemporaryFileThatCannotBeHeldIsNotLeftBehind) {
    char path[80] = "C:\\GRADES\\";
    const auto before = std::distance(fs::directory_iterator(root_ / "GRADES"), {});
    // Set for the one call and taken back before any check, so that later tests can lock again.
    g_refuse_ofd_locks = true;
    const services::Result made = services::create_temporary_file(path, 0);
    g_refuse_ofd_locks = false;
    EXPECT_EQ(made.error, services::ERR_ACCESS_DENIED);
    // Counting the entries catches a leftover under whatever name was tried, as the names are
    // random.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "GRADES"), {}), before);
}

// A temporary file is held by the program that made it: that program may
// delete or rename it, another may not, as no program removes a file that
// another has in use.
TEST_F(FileTest, ATemporaryFileIsHeldByItsMaker) {
    char own[80] = "C:\\GRADES\\";
    const services::Result made = services::create_temporary_file(own, 0);
    ASSERT_TRUE(made.ok());
    services::close_handle(made.value);
    ASSERT_TRUE(services::rename_file(own, "C:\\GRADES\\RENAMED.TMP").ok());
    // Renamed, it is an ordinary file: the hold's lock has gone with it.
    {
        const int renamed =
            ::open((root_ / "GRADES" / "RENAMED.TMP").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(renamed, 0);
        // F_OFD_GETLK takes no lock: it asks whether a write lock could be had, and answers
        // F_UNLCK when nothing is in the way. A write lock conflicts with read and write locks
        // alike. Zeroing the struct matters, as l_pid must be 0 and l_len 0 means up to the end of
        // the file.
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(renamed, F_OFD_GETLK, &probe), 0);
        EXPECT_EQ(probe.l_type, F_UNLCK);
        ::close(renamed);
    }
    ASSERT_TRUE(services::delete_file("C:\\GRADES\\RENAMED.TMP").ok());

    // Another program's hold, as its lock would stand.
    make_file("GRADES/THEIRS", "in use");
    // These locks belong to the open file and not to the process, so one taken through a
    // descriptor of the test's own counts as another program's.
    const int theirs = ::open((root_ / "GRADES" / "THEIRS").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(theirs, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(services::delete_file("C:\\GRADES\\THEIRS").error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::rename_file("C:\\GRADES\\THEIRS", "C:\\GRADES\\MINE").error,
              services::ERR_ACCESS_DENIED);
    EXPECT_EQ(read_host(root_ / "GRADES" / "THEIRS"), "in use");
    ::close(theirs);
    // Closing the descriptor dropped the lock, and the same deletion now succeeds, so the lock was
    // the reason for the refusals.
    EXPECT_TRUE(services::delete_file("C:\\GRADES\\THEIRS").ok());
}

// The hold outlasts the maker's handle, and a rename ends it even while the
// handle still has the file open.
TEST_F(FileTest, AHoldOutlastsTheHandleAndEndsWithTheRename) {
    // Tells whether a lock stands on the file. It opens the file afresh, so a lock held through
    // another descriptor shows up even within this process.
    const auto held = [&](const fs::path& file) {
        const int probe_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(probe_fd, 0) << file;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(probe_fd, F_OFD_GETLK, &probe), 0);
        ::close(probe_fd);
        return probe.l_type != F_UNLCK;
    };
    char closed[80] = "C:\\GRADES\\";
    const services::Result made = services::create_temporary_file(closed, 0);
    ASSERT_TRUE(made.ok());
    services::close_handle(made.value);
    // Skips the ten characters of "C:\GRADES\" to get the host name of the file that was made.
    EXPECT_TRUE(held(root_ / "GRADES" / (closed + 10))) << "the hold went with the handle";

    char open_one[80] = "C:\\GRADES\\";
    const services::Result writing = services::create_temporary_file(open_one, 0);
    ASSERT_TRUE(writing.ok());
    ASSERT_TRUE(services::rename_file(open_one, "C:\\GRADES\\NAMED.DAT").ok());
    EXPECT_FALSE(held(root_ / "GRADES" / "NAMED.DAT")) << "renamed, yet still held";
    // The handle follows the file and not its name, so the write lands in NAMED.DAT.
    ASSERT_EQ(services::write_handle(writing.value, "kept", 4).value, 4);
    services::close_handle(writing.value);
    EXPECT_EQ(read_host(root_ / "GRADES" / "NAMED.DAT"), "kept");
    // The first file is still held, and by this same program, which may delete it.
    ASSERT_TRUE(services::delete_file(closed).ok());
}

TEST_F(FileTest, RenameMovesWithinTheDrive) {
    // A second mounted drive makes the A: case fail for being on another drive, and not for having
    // no drive there.
    t::mount_drive('A', outside_.string());
    fs::create_directory(root_ / "SUB");
    ASSERT_TRUE(services::rename_file("C:\\GRADES\\STATUS.DBF", "c:\\moved.dbf").ok());
    EXPECT_EQ(read_host(root_ / "MOVED.DBF"), "0123456789");
    EXPECT_FALSE(fs::exists(root_ / "GRADES" / "STATUS.DBF"));
    // An existing target is refused, where the host's own rename would replace it. A directory may
    // not change its parent, and a device name such as PRN is no name for a file.
    const struct {
        const char* from;
        const char* to;
        uint16_t error;
    } refused[] = {
        {"C:\\MOVED.DBF", "C:\\LOCKED.TXT", services::ERR_ACCESS_DENIED},
        {"C:\\GONE.DBF", "C:\\NEW.DBF", services::ERR_FILE_NOT_FOUND},
        {"C:\\NO\\GONE.DBF", "C:\\NEW.DBF", services::ERR_PATH_NOT_FOUND},
        {"C:\\MOVED.DBF", "C:\\NO\\NEW.DBF", services::ERR_PATH_NOT_FOUND},
        {"C:\\MOVED.DBF", "A:\\NEW.DBF", services::ERR_NOT_SAME_DEVICE},
        {"C:\\GRADES", "C:\\SUB\\GRADES", services::ERR_ACCESS_DENIED},
        {"C:\\MOVED.DBF", "C:\\PRN", services::ERR_ACCESS_DENIED},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(services::rename_file(c.from, c.to).error, c.error) << c.from << " " << c.to;
    }
    EXPECT_EQ(read_host(root_ / "LOCKED.TXT"), "locked");
    EXPECT_TRUE(fs::exists(root_ / "MOVED.DBF"));

    // A directory takes a new name in its own parent, but is never moved.
    ASSERT_TRUE(services::rename_file("C:\\GRADES", "C:\\marks").ok());
    EXPECT_TRUE(fs::is_directory(root_ / "MARKS"));
    EXPECT_FALSE(fs::exists(root_ / "SUB" / "GRADES"));
}

TEST_F(FileTest, FarReadsAndWritesReachConventionalMemory) {
    const uint16_t segment = services::program_segment();
    const uint16_t handle = open("C:\\GRADES\\STATUS.DBF", services::OPEN_READ);
    // The ten bytes land at offsets 0x200 to 0x209 of the program's segment; the write below takes
    // them from there again.
    const services::Result got = services::read_handle_far(handle, segment, 0x200, 10);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value, 10);
    EXPECT_EQ(services::far_read_byte(segment, 0x200), '0');
    EXPECT_EQ(services::far_read_byte(segment, 0x209), '9');
    services::close_handle(handle);

    const services::Result created = services::create_file("C:\\COPY.DBF", 0);
    ASSERT_TRUE(created.ok());
    ASSERT_EQ(services::write_handle_far(created.value, segment, 0x200, 10).value, 10);
    // A span that runs past the 640 KiB is refused, not read.
    EXPECT_EQ(services::write_handle_far(created.value, 0x9FFF, 0x0F, 2).error,
              services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::read_handle_far(created.value, 0xA000, 0, 1).error,
              services::ERR_ACCESS_DENIED);
    services::close_handle(created.value);
    // Exactly ten bytes: the refused write must not have stored the one byte that was still within
    // reach.
    EXPECT_EQ(read_host(root_ / "COPY.DBF"), "0123456789");
}

}  // namespace
