#include <algorithm>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

class FileCopy : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        c_root = mount('C');
        start();
    }

    // Sets a host file's modification time (seconds since the epoch).
    static void set_mtime(const fs::path& path, time_t seconds) {
        struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    }
    static time_t mtime(const fs::path& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mtime;
    }

    // The lowest free handle: no handle of a finished operation may stay open.
    static uint16_t next_free_handle() {
        const services::Result opened = services::open_file("NUL", services::OPEN_READ);
        EXPECT_TRUE(opened.ok());
        services::close_handle(opened.value);
        return opened.value;
    }

    // The copy buffer was given back: the same block can be taken again.
    static bool buffer_given_back() {
        const services::Result block = services::allocate_memory(4095);
        if (!block.ok()) {
            return false;
        }
        services::free_memory(block.value);
        return true;
    }

    fs::path c_root;
};

// An even number of seconds, so that the two-second stamp holds it exactly.
constexpr time_t STAMP = 1700000000;

TEST_F(FileCopy, CopiesBytesAndDateAndTime) {
    const std::string contents(100000, 'x');  // more than one buffer
    write_file(c_root / "SOURCE.DAT", contents + "end");
    set_mtime(c_root / "SOURCE.DAT", STAMP);
    const uint16_t free_handle = next_free_handle();
    copy_file("SOURCE.DAT", "COPY.DAT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "COPY.DAT"), contents + "end");
    EXPECT_EQ(mtime(c_root / "COPY.DAT"), STAMP);
    EXPECT_EQ(next_free_handle(), free_handle);
    EXPECT_TRUE(buffer_given_back());
    EXPECT_EQ(screen_text(), "");
}

TEST_F(FileCopy, OntoALongerFileLeavesExactlyTheSource) {
    write_file(c_root / "SHORT.TXT", "short");
    write_file(c_root / "LONG.TXT", "a much longer old text");
    copy_file("SHORT.TXT", "LONG.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "LONG.TXT"), "short");
}

TEST_F(FileCopy, EmptySourceGivesAnEmptyCopy) {
    write_file(c_root / "EMPTY", "");
    copy_file("EMPTY", "EMPTY2", CopyWhen::ALWAYS);
    ASSERT_TRUE(fs::exists(c_root / "EMPTY2"));
    EXPECT_EQ(fs::file_size(c_root / "EMPTY2"), 0u);
}

TEST_F(FileCopy, OnlyIfNewerCopiesOntoAnOlderDestinationOnly) {
    write_file(c_root / "NEW.TXT", "new");
    write_file(c_root / "OLD.TXT", "old");
    set_mtime(c_root / "NEW.TXT", STAMP);
    set_mtime(c_root / "OLD.TXT", STAMP);
    copy_file("NEW.TXT", "OLD.TXT", CopyWhen::ONLY_IF_NEWER);
    EXPECT_EQ(read_file(c_root / "OLD.TXT"), "old");  // the same stamp

    set_mtime(c_root / "NEW.TXT", STAMP + 2);
    copy_file("NEW.TXT", "OLD.TXT", CopyWhen::ONLY_IF_NEWER);
    EXPECT_EQ(read_file(c_root / "OLD.TXT"), "new");
    EXPECT_EQ(mtime(c_root / "OLD.TXT"), STAMP + 2);

    write_file(c_root / "NEW.TXT", "newer");
    set_mtime(c_root / "NEW.TXT", STAMP - 60);
    copy_file("NEW.TXT", "OLD.TXT", CopyWhen::ONLY_IF_NEWER);
    EXPECT_EQ(read_file(c_root / "OLD.TXT"), "new");  // source older
    copy_file("NEW.TXT", "FRESH.TXT", CopyWhen::ONLY_IF_NEWER);
    EXPECT_EQ(read_file(c_root / "FRESH.TXT"), "newer");  // no destination yet
}

TEST_F(FileCopy, ToConsoleWritesStandardOutput) {
    write_file(c_root / "SHOW.TXT", "shown\r\n");
    copy_file("SHOW.TXT", "CON", CopyWhen::ALWAYS);
    EXPECT_EQ(screen_text(), "shown");
    EXPECT_FALSE(fs::exists(c_root / "CON"));
    const uint16_t free_handle = next_free_handle();
    EXPECT_EQ(free_handle, next_free_handle());
}

TEST_F(FileCopy, LowerCaseConIsOpenedLikeAnyOtherName) {
    write_file(c_root / "SHOW.TXT", "x");
    copy_file("SHOW.TXT", "con", CopyWhen::ALWAYS);  // DOS's open finds the device by that name
    EXPECT_EQ(screen_text(), "x");
}

TEST_F(FileCopy, MissingSourceCopiesNothingAndSaysNothing) {
    copy_file("NONE.TXT", "COPY.TXT", CopyWhen::ALWAYS);
    EXPECT_FALSE(fs::exists(c_root / "COPY.TXT"));
    EXPECT_EQ(screen_text(), "");
    EXPECT_TRUE(buffer_given_back());
}

TEST_F(FileCopy, ReadOnlyDestinationStaysAsItWas) {
    write_file(c_root / "SOURCE.TXT", "source");
    write_file(c_root / "LOCKED.TXT", "locked");
    fs::permissions(c_root / "LOCKED.TXT", fs::perms::owner_read);
    const uint16_t free_handle = next_free_handle();
    copy_file("SOURCE.TXT", "LOCKED.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "LOCKED.TXT"), "locked");
    EXPECT_EQ(screen_text(), "");
    EXPECT_EQ(next_free_handle(), free_handle);
}

TEST_F(FileCopy, OntoItselfLeavesTheFileUnchanged) {
    fs::create_directory(c_root / "SUB");
    write_file(c_root / "SUB" / "SAME.TXT", "keep me");
    set_mtime(c_root / "SUB" / "SAME.TXT", STAMP);
    services::change_directory("C:\\SUB");
    for (const char* destination :
         {"SAME.TXT", "same.txt", "C:\\SUB\\SAME.TXT", ".\\SAME.TXT", "..\\SUB\\SAME.TXT",
          "C:SAME.TXT", "\\SUB\\.\\SAME.TXT", "c:/sub/same.txt", "SAME.TXTX"}) {
        copy_file("SAME.TXT", destination, CopyWhen::ALWAYS);
        EXPECT_EQ(read_file(c_root / "SUB" / "SAME.TXT"), "keep me") << destination;
    }
    // DOS cuts a name to eight characters.
    write_file(c_root / "SUB" / "SAMEFILE.TXT", "keep me");
    copy_file("C:\\SUB\\SAMEFILE.TXT", "SAMEFILE1.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "SUB" / "SAMEFILE.TXT"), "keep me");
    EXPECT_EQ(mtime(c_root / "SUB" / "SAME.TXT"), STAMP);
    EXPECT_EQ(screen_text(), "");
    EXPECT_TRUE(buffer_given_back());
}

TEST_F(FileCopy, SameNameInAnotherDirectoryIsCopied) {
    fs::create_directory(c_root / "SUB");
    write_file(c_root / "SAME.TXT", "root");
    write_file(c_root / "SUB" / "SAME.TXT", "sub");
    copy_file("SAME.TXT", "SUB\\SAME.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "SUB" / "SAME.TXT"), "root");
}

// copy_file with the files this process writes limited to limit bytes, as
// by a full disk (SIGXFSZ ignored, so that a write past it fails).
void copy_under_file_size_limit(const char* from, const char* to, rlim_t limit) {
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limited = saved;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);

    copy_file(from, to, CopyWhen::ALWAYS);

    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
}

TEST_F(FileCopy, FullDiskRemovesTheShortCopy) {
    write_file(c_root / "BIG.DAT", std::string(300000, 'b'));
    copy_under_file_size_limit("BIG.DAT", "COPY.DAT", 100000);
    EXPECT_FALSE(fs::exists(c_root / "COPY.DAT"));
    EXPECT_FALSE(file_exists("COPY.DAT"));
    EXPECT_EQ(screen_text(), "");
    EXPECT_TRUE(buffer_given_back());
}

// A copy cut short (here by a file size limit, as by a full disk) never
// takes the destination's name: an earlier file of that name stays whole,
// and nothing of the copy is left.
TEST_F(FileCopy, ACopyCutShortLeavesTheEarlierFileAsItWas) {
    write_file(c_root / "BIG.DAT", std::string(300000, 'b'));
    write_file(c_root / "COPY.DAT", "the earlier copy");
    set_mtime(c_root / "COPY.DAT", STAMP);
    copy_under_file_size_limit("BIG.DAT", "COPY.DAT", 100000);
    EXPECT_EQ(read_file(c_root / "COPY.DAT"), "the earlier copy");
    EXPECT_EQ(mtime(c_root / "COPY.DAT"), STAMP);
    EXPECT_FALSE(fs::exists(c_root / "COPY.$$$"));
    EXPECT_EQ(std::distance(fs::directory_iterator(c_root), fs::directory_iterator()), 2);
}

// The copy is written in COPY.$$$ and takes the destination's name when
// whole. A COPY.$$$ that a copy cut short left is settled by the next copy
// into that directory: the older file it had moved aside goes back. One
// that is not the kit's (no mark, or a link) is left alone, and nothing is
// copied through it.
TEST_F(FileCopy, ACutCopysWorkDirectoryIsSettledAndSomebodyElsesLeftAlone) {
    fs::create_directories(c_root / "SUB");
    write_file(c_root / "SOURCE.TXT", "source");
    write_file(c_root / "SUB" / "DEST.TXT", "older");
    // Cut short with the older file aside and the name free.
    ASSERT_EQ(make_work_dir("C:\\SUB\\COPY.$$$"), services::ERR_NONE);
    ASSERT_EQ(set_aside_files("C:\\SUB\\DEST.TXT"), AsideOutcome::DONE);
    release_work_dir();
    ASSERT_FALSE(fs::exists(c_root / "SUB" / "DEST.TXT"));
    copy_file("SOURCE.TXT", "SUB\\OTHER.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "SUB" / "DEST.TXT"), "older");
    EXPECT_EQ(read_file(c_root / "SUB" / "OTHER.TXT"), "source");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(c_root / "SUB")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DEST.TXT", "OTHER.TXT"}));

    // Somebody else's: a directory of files without the mark, and a link
    // to another directory of the drive.
    fs::create_directories(c_root / "SUB" / "COPY.$$$");
    write_file(c_root / "SUB" / "COPY.$$$" / "QWERTYUI", "not the kit's");
    copy_file("SOURCE.TXT", "SUB\\DEST.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "SUB" / "DEST.TXT"), "older");
    EXPECT_EQ(read_file(c_root / "SUB" / "COPY.$$$" / "QWERTYUI"), "not the kit's");
    fs::remove_all(c_root / "SUB" / "COPY.$$$");
    fs::create_directories(c_root / "DATA");
    write_file(c_root / "DATA" / "G.DAT", "the user's");
    fs::create_directory_symlink("../DATA", c_root / "SUB" / "COPY.$$$");
    copy_file("SOURCE.TXT", "SUB\\DEST.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "SUB" / "DEST.TXT"), "older");
    EXPECT_EQ(read_file(c_root / "DATA" / "G.DAT"), "the user's");
    EXPECT_EQ(std::distance(fs::directory_iterator(c_root / "DATA"), fs::directory_iterator()), 1);
    EXPECT_EQ(screen_text(), "");
}

// DEST.TXT and dest.txt: DOS shows one, and the other once the first has
// gone aside; the copy never deletes either to take the name.
TEST_F(FileCopy, TwinsOfAnotherSpellingAreNeverDeleted) {
    write_file(c_root / "SOURCE.TXT", "source");
    write_file(c_root / "DEST.TXT", "older");
    write_file(c_root / "dest.txt", "the user's twin");
    copy_file("SOURCE.TXT", "DEST.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "dest.txt"), "the user's twin");
    const std::string there = read_file(c_root / "DEST.TXT");
    const std::string aside = read_file(c_root / "COPY.$$$" / "DEST.TXT");
    EXPECT_TRUE(there == "older" || aside == "older") << there << " / " << aside;
}

// A device is written directly, under any of its names.
TEST_F(FileCopy, DevicesAreWrittenDirectly) {
    write_file(c_root / "SHOW.TXT", "to the printer");
    copy_file("SHOW.TXT", "PRN", CopyWhen::ALWAYS);
    copy_file("SHOW.TXT", "C:\\LPT1.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(host::testing::printer_output(), "to the printerto the printer");
    EXPECT_FALSE(fs::exists(c_root / "COPY.$$$"));
    EXPECT_FALSE(fs::exists(c_root / "LPT1.TXT"));
}

class FileCopyMemory : public RuntimeTest {};

TEST_F(FileCopyMemory, RefusedMemoryIsReportedAndNothingIsCopied) {
    // Without runtime_start the program still owns all memory.
    const fs::path c_root = mount('C');
    write_file(c_root / "SOURCE.TXT", "s");
    copy_file("SOURCE.TXT", "COPY.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(screen_text(), "*** ERROR ***  Insufficient memory");
    EXPECT_FALSE(fs::exists(c_root / "COPY.TXT"));
}

TEST_F(FileCopyMemory, SmallerBlockIsTakenWhenTheFullOneIsRefused) {
    const fs::path c_root = mount('C');
    runtime_start();
    // Leave less than 4095 paragraphs free.
    services::Result probe = services::allocate_memory(0xFFFF);
    ASSERT_FALSE(probe.ok());
    const uint16_t largest = probe.value;
    ASSERT_GT(largest, 100);
    const services::Result held = services::allocate_memory(static_cast<uint16_t>(largest - 100));
    ASSERT_TRUE(held.ok());
    write_file(c_root / "SOURCE.TXT", std::string(5000, 's'));
    copy_file("SOURCE.TXT", "COPY.TXT", CopyWhen::ALWAYS);
    EXPECT_EQ(read_file(c_root / "COPY.TXT"), std::string(5000, 's'));
    EXPECT_LE(runtime_state.copy_buffer_size, 100 * 16);
    EXPECT_EQ(screen_text(), "");
    services::free_memory(held.value);
}

// ---- copy_files --------------------------------------------------------------

class CopyFiles : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        a_root = mount('A');
        c_root = mount('C');
        write_file(a_root / "CONFIG.SYS", "files=20");
        write_file(a_root / "README", "read me");
        write_file(a_root / "GRADE.DBF", "grades");
        start();
    }
    fs::path a_root;
    fs::path c_root;
};

TEST_F(CopyFiles, EmptyDestinationIsTheCurrentDirectory) {
    fs::create_directory(c_root / "HERE");
    services::change_directory("C:\\HERE");
    host::testing::set_current_drive('C');
    copy_files("A:\\CONFIG.SYS", "");
    EXPECT_EQ(read_file(c_root / "HERE" / "CONFIG.SYS"), "files=20");
}

TEST_F(CopyFiles, DriveDestinationIsThatDrivesCurrentDirectory) {
    fs::create_directory(c_root / "GRADES");
    services::change_directory("C:\\GRADES");
    host::testing::set_current_drive('A');
    copy_files("A:*.*", "C:");
    EXPECT_EQ(read_file(c_root / "GRADES" / "CONFIG.SYS"), "files=20");
    EXPECT_EQ(read_file(c_root / "GRADES" / "README"), "read me");
    EXPECT_EQ(read_file(c_root / "GRADES" / "GRADE.DBF"), "grades");
}

TEST_F(CopyFiles, ExistingDirectoryKeepsTheNames) {
    fs::create_directory(c_root / "GRADES");
    copy_files("A:\\*.*", "C:\\GRADES");
    EXPECT_EQ(read_file(c_root / "GRADES" / "CONFIG.SYS"), "files=20");
    EXPECT_EQ(read_file(c_root / "GRADES" / "GRADE.DBF"), "grades");
    // "README." is the bare name README.
    EXPECT_EQ(read_file(c_root / "GRADES" / "README"), "read me");
}

TEST_F(CopyFiles, WildcardDestinationRenames) {
    copy_files("A:\\*.SYS", "C:\\*.BAK");
    EXPECT_EQ(read_file(c_root / "CONFIG.BAK"), "files=20");
}

TEST_F(CopyFiles, NothingMatchedCopiesNothing) {
    copy_files("A:\\*.XYZ", "C:\\");
    EXPECT_TRUE(fs::is_empty(c_root));
    EXPECT_EQ(screen_text(), "");
}

TEST_F(CopyFiles, MappedNameTooLongCopiesNothing) {
    copy_files("A:\\CONFIG.SYS", (std::string(60, 'N') + "*.*").c_str());
    EXPECT_TRUE(fs::is_empty(c_root));
    EXPECT_EQ(std::distance(fs::directory_iterator(a_root), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace runtime_test
