// A directory's index of its names never hides a change made on the host
// between two look-ups, whatever the change and whoever made it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/directory_index.h"
#include "platform/host/dos_paths.h"
#include "platform/services.h"
#include "tests/host/drive_fixture.h"

namespace {

namespace fs = std::filesystem;

class DirectoryIndexTest : public host_files_test::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        struct statfs file_system {};
        ASSERT_EQ(statfs(root_.c_str(), &file_system), 0);
        if (!host::file_system_is_indexed(file_system.f_type)) {
            GTEST_SKIP() << "the temporary directory's file system is never indexed";
        }
        const int notices = inotify_init1(IN_CLOEXEC);
        if (notices < 0) {
            GTEST_SKIP() << "no inotify here: " << std::strerror(errno);
        }
        close(notices);
    }

    // Fills a directory of the drive with some entries, and makes sure its
    // index answers: a second miss reads nothing.
    void index_directory(const fs::path& directory, const char* dos_directory) {
        for (size_t i = 0; i < 64; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "fill%04zu.dat", i);
            std::ofstream(directory / name) << "fill";
        }
        const std::string miss = std::string(dos_directory) + "NOSUCH.TXT";
        EXPECT_FALSE(host::resolve_dos_path(miss.c_str()).exists);
        const size_t read_before = host::directory_index_counts().directories_read;
        EXPECT_FALSE(host::resolve_dos_path(miss.c_str()).exists);
        ASSERT_EQ(host::directory_index_counts().directories_read, read_before)
            << "the directory was read again: no index answered";
    }

    std::string host_path_of(const char* dos_path) {
        const host::ResolvedPath resolved = host::resolve_dos_path(dos_path);
        return resolved.exists ? resolved.host_path : "(none)";
    }
    std::string root() const { return root_.string(); }
};

TEST_F(DirectoryIndexTest, MissesInALargeDirectoryReadItOnce) {
    index_directory(root_, "C:\\");
    const size_t read_before = host::directory_index_counts().directories_read;
    for (int i = 0; i < 200; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "C:\\NEW%05d.TXT", i);
        const services::Result created = services::create_file(path, 0);
        ASSERT_TRUE(created.ok()) << path;
        services::close_handle(created.value);
    }
    EXPECT_EQ(host::directory_index_counts().directories_read, read_before);
    // Names in other cases are still found, from the index.
    EXPECT_EQ(host_path_of("C:\\FILL0003.DAT"), root() + "/fill0003.dat");
}

// Each change is made on the host after the directory was indexed; the next
// look-up must see the directory as it is now.
TEST_F(DirectoryIndexTest, NoChangeBetweenTwoLookUpsIsHidden) {
    const struct {
        const char* change;
        std::function<void(const fs::path&)> before;  // made before the index
        std::function<void(const fs::path&)> after;   // made after it
        const char* dos_path;
        const char* host_below_root;  // nullptr: no entry
    } cases[] = {
        {"file created", [](const fs::path&) {},
         [](const fs::path& d) { std::ofstream(d / "fresh.txt") << "new"; }, "C:\\FRESH.TXT",
         "/fresh.txt"},
        {"file removed", [](const fs::path& d) { std::ofstream(d / "gone.txt") << "old"; },
         [](const fs::path& d) { fs::remove(d / "gone.txt"); }, "C:\\GONE.TXT", nullptr},
        {"renamed away", [](const fs::path& d) { std::ofstream(d / "old.txt") << "old"; },
         [](const fs::path& d) { fs::rename(d / "old.txt", d / "moved.txt"); }, "C:\\OLD.TXT",
         nullptr},
        {"renamed to", [](const fs::path& d) { std::ofstream(d / "old.txt") << "old"; },
         [](const fs::path& d) { fs::rename(d / "old.txt", d / "moved.txt"); }, "C:\\MOVED.TXT",
         "/moved.txt"},
        {"renamed in from beside", [](const fs::path& d) { std::ofstream(d / ".." / "x") << "x"; },
         [](const fs::path& d) { fs::rename(d / ".." / "x", d / "came.txt"); }, "C:\\CAME.TXT",
         "/came.txt"},
        // "Twin.txt" sorts before "twin.TXT": the new one takes the name.
        {"case twin added", [](const fs::path& d) { std::ofstream(d / "twin.TXT") << "first"; },
         [](const fs::path& d) { std::ofstream(d / "Twin.txt") << "earlier"; }, "C:\\TWIN.TXT",
         "/Twin.txt"},
        {"earlier twin removed",
         [](const fs::path& d) {
             std::ofstream(d / "Pair.txt") << "earlier";
             std::ofstream(d / "pair.txt") << "later";
         },
         [](const fs::path& d) { fs::remove(d / "Pair.txt"); }, "C:\\PAIR.TXT", "/pair.txt"},
        {"directory swapped for a link inside",
         [](const fs::path& d) {
             fs::create_directories(d / "sub");
             std::ofstream(d / "sub" / "IN.TXT") << "sub";
             fs::create_directories(d / "OTHER");
             std::ofstream(d / "OTHER" / "IN.TXT") << "other";
         },
         [](const fs::path& d) {
             fs::rename(d / "sub", d / "SUB.OLD");
             fs::create_directory_symlink("OTHER", d / "sub");
         },
         "C:\\SUB\\IN.TXT", "/OTHER/IN.TXT"},
        {"directory swapped for a link outside",
         [](const fs::path& d) {
             fs::create_directories(d / "sub");
             std::ofstream(d / "sub" / "IN.TXT") << "sub";
         },
         [](const fs::path& d) {
             fs::rename(d / "sub", d / "SUB.OLD");
             fs::create_directory_symlink(d / ".." / "outside", d / "sub");
             std::ofstream(d / ".." / "outside" / "IN.TXT") << "secret";
         },
         "C:\\SUB\\IN.TXT", nullptr},
        {"file swapped for a directory",
         [](const fs::path& d) { std::ofstream(d / "swap") << "file"; },
         [](const fs::path& d) {
             fs::remove(d / "swap");
             fs::create_directory(d / "swap");
             std::ofstream(d / "swap" / "IN.TXT") << "in";
         },
         "C:\\SWAP\\IN.TXT", "/swap/IN.TXT"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case on a drive of its own, beside the fixture's outside_.
        const fs::path directory = base_ / ("case" + std::to_string(number++));
        fs::create_directories(directory);
        host::testing::mount_drive('C', directory.string());
        c.before(directory);
        index_directory(directory, "C:\\");
        // The look-up before the change, as a program would make it.
        host::resolve_dos_path(c.dos_path);
        c.after(directory);
        const host::ResolvedPath resolved = host::resolve_dos_path(c.dos_path);
        if (c.host_below_root == nullptr) {
            EXPECT_FALSE(resolved.exists) << resolved.host_path;
        } else {
            EXPECT_TRUE(resolved.exists);
            EXPECT_EQ(resolved.host_path, directory.string() + c.host_below_root);
        }
    }
}

// A directory removed and made again (often with the same inode number)
// is read afresh, not answered from the index of the one that went.
TEST_F(DirectoryIndexTest, ADirectoryMadeAgainIsReadAfresh) {
    fs::create_directory(root_ / "DATA");
    index_directory(root_ / "DATA", "C:\\DATA\\");
    EXPECT_EQ(host_path_of("C:\\DATA\\FILL0001.DAT"), root() + "/DATA/fill0001.dat");
    struct stat before {};
    ASSERT_EQ(stat((root_ / "DATA").c_str(), &before), 0);
    fs::remove_all(root_ / "DATA");
    fs::create_directory(root_ / "DATA");
    std::ofstream(root_ / "DATA" / "late.txt") << "late";
    struct stat after {};
    ASSERT_EQ(stat((root_ / "DATA").c_str(), &after), 0);
    EXPECT_EQ(host_path_of("C:\\DATA\\LATE.TXT"), root() + "/DATA/late.txt")
        << "inode " << before.st_ino << " then " << after.st_ino;
    EXPECT_EQ(host_path_of("C:\\DATA\\FILL0001.DAT"), "(none)");
}

// A forked child shares its parent's queue of notices: its look-ups must
// not take the parent's notices away.
TEST_F(DirectoryIndexTest, AForkedChildLeavesItsParentsNoticesAlone) {
    index_directory(root_, "C:\\");
    std::ofstream(root_ / "before.txt") << "made before the fork";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool seen = host::resolve_dos_path("C:\\BEFORE.TXT").exists;
        host::resolve_dos_path("C:\\NOSUCH.TXT");
        _exit(seen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child missed the file";
    EXPECT_EQ(host_path_of("C:\\BEFORE.TXT"), root() + "/before.txt");
}

// More changes than the kernel queues between two look-ups: the notices
// beyond are lost, so the index must go.
TEST_F(DirectoryIndexTest, AnOverflowingQueueDropsTheIndex) {
    long queued_max = 16384;
    if (FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%ld", &queued_max) != 1) {
            queued_max = 16384;
        }
        std::fclose(limit);
    }
    if (queued_max > 100000) {
        GTEST_SKIP() << "the queue holds " << queued_max << " notices";
    }
    fs::create_directory(root_ / "MANY");
    index_directory(root_ / "MANY", "C:\\MANY\\");
    // Each file made is one notice; the last file's is beyond the queue.
    const int fd = open((root_ / "MANY").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (long i = 0; i < queued_max + 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%07ld", i);
        const int made = openat(fd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(made, 0);
        close(made);
    }
    std::ofstream(root_ / "MANY" / "last.txt") << "beyond the queue";
    close(fd);
    EXPECT_EQ(host_path_of("C:\\MANY\\LAST.TXT"), root() + "/MANY/last.txt");
}

// More large directories than are indexed at once: each still answers as it
// is, the oldest index having made room.
TEST_F(DirectoryIndexTest, ManyLargeDirectoriesAnswerAsTheyAre) {
    constexpr int directories = 40;
    for (int i = 0; i < directories; ++i) {
        const std::string name = "D" + std::to_string(i);
        fs::create_directory(root_ / name);
        const std::string dos = "C:\\D" + std::to_string(i) + "\\";
        index_directory(root_ / name, dos.c_str());
    }
    for (int i = 0; i < directories; ++i) {
        std::ofstream(root_ / ("D" + std::to_string(i)) / "late.txt") << "late";
    }
    for (int i = 0; i < directories; ++i) {
        const std::string dos = "C:\\D" + std::to_string(i) + "\\LATE.TXT";
        EXPECT_EQ(host_path_of(dos.c_str()), root() + "/D" + std::to_string(i) + "/late.txt");
    }
}

TEST(DirectoryIndexFileSystems, OnlyLocalFileSystemsAreIndexed) {
    const struct {
        unsigned long type;
        const char* name;
        bool indexed;
    } cases[] = {
        {0xEF53, "ext4", true},      {0x01021994, "tmpfs", true},    {0x58465342, "xfs", true},
        {0x9123683E, "btrfs", true}, {0x6969, "nfs", false},         {0x65735546, "fuse", false},
        {0xFF534D42, "cifs", false}, {0x794C7630, "overlay", false}, {0x01021997, "9p", false},
        {0x73757245, "coda", false}, {0x47504653, "gpfs", false},    {0, "unknown", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::file_system_is_indexed(__fsword_t(c.type)), c.indexed) << c.name;
    }
}

}  // namespace
