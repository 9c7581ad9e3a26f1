// A walk that ends where an earlier one did goes through the descriptors the
// earlier one left open only while they still are the way: every change the
// host makes to the directories between two calls is seen by the second.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/vfs.h>

#include "platform/host/directory_index.h"
#include "platform/host/disks.h"
#include "platform/host/kept_places.h"
#include "platform/host/system_state.h"
#include "platform/services.h"
#include "tests/host/drive_fixture.h"

namespace {

namespace fs = std::filesystem;

class KeptPlaceTest : public host_files_test::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        struct statfs file_system {};
        ASSERT_EQ(statfs(root_.c_str(), &file_system), 0);
        if (!host::file_system_is_indexed(file_system.f_type)) {
            GTEST_SKIP() << "no place is kept on the temporary directory's file system";
        }
    }

    // Makes the file by DOS's create and closes it; the error, 0 when made.
    static uint16_t create(const std::string& dos_path) {
        const services::Result made = services::create_file(dos_path.c_str(), 0);
        if (made.ok()) {
            services::close_handle(made.value);
        }
        return made.error;
    }

    // Creates through dos_directory twice, so that the second goes through
    // the place the first kept.
    void keep(const std::string& dos_directory) {
        ASSERT_EQ(create(dos_directory + "\\FIRST.TXT"), 0);
        const size_t used = host::kept_place_counts().used;
        ASSERT_EQ(create(dos_directory + "\\SECOND.TXT"), 0);
        ASSERT_EQ(host::kept_place_counts().used, used + 1) << "no place was kept";
    }

    // How many files named LATE.TXT a folder holds, at any depth; links are
    // not followed.
    static size_t late_files(const fs::path& folder) {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            count += entry.path().filename() == "LATE.TXT" && !entry.is_symlink() ? 1 : 0;
        }
        return count;
    }
};

// Each change is made on the host after a place was kept; the next create
// through it must land where a fresh walk would put it, or nowhere.
TEST_F(KeptPlaceTest, NoChangeBetweenTwoCallsIsWalkedThrough) {
    const struct {
        const char* change;
        const char* dos_directory;
        std::function<void(const fs::path& drive, const fs::path& outside)> make;
        std::function<void(const fs::path& drive, const fs::path& outside)> change_it;
        uint16_t error;       // of the create after the change
        const char* made_at;  // nullptr: nowhere
    } cases[] = {
        {"directory swapped for a link outside", "C:\\SUB",
         [](const fs::path& d, const fs::path&) { fs::create_directory(d / "SUB"); },
         [](const fs::path& d, const fs::path& o) {
             fs::rename(d / "SUB", d / "SUB.OLD");
             fs::create_directory_symlink(o, d / "SUB");
         },
         services::ERR_PATH_NOT_FOUND, nullptr},
        {"directory swapped for a link inside", "C:\\SUB",
         [](const fs::path& d, const fs::path&) {
             fs::create_directory(d / "SUB");
             fs::create_directory(d / "OTHER");
         },
         [](const fs::path& d, const fs::path&) {
             fs::rename(d / "SUB", d / "SUB.OLD");
             fs::create_directory_symlink("OTHER", d / "SUB");
         },
         0, "OTHER/LATE.TXT"},
        {"directory moved outside, a new one in its place", "C:\\SUB",
         [](const fs::path& d, const fs::path&) { fs::create_directory(d / "SUB"); },
         [](const fs::path& d, const fs::path& o) {
             fs::rename(d / "SUB", o / "MOVED");
             fs::create_directory(d / "SUB");
         },
         0, "SUB/LATE.TXT"},
        {"directory removed", "C:\\SUB",
         [](const fs::path& d, const fs::path&) { fs::create_directory(d / "SUB"); },
         [](const fs::path& d, const fs::path&) { fs::remove_all(d / "SUB"); },
         services::ERR_PATH_NOT_FOUND, nullptr},
        {"directory swapped for a file", "C:\\SUB",
         [](const fs::path& d, const fs::path&) { fs::create_directory(d / "SUB"); },
         [](const fs::path& d, const fs::path&) {
             fs::rename(d / "SUB", d / "SUB.OLD");
             std::ofstream(d / "SUB") << "a file";
         },
         services::ERR_PATH_NOT_FOUND, nullptr},
        {"parent swapped for a link outside", "C:\\TOP\\SUB",
         [](const fs::path& d, const fs::path& o) {
             fs::create_directories(d / "TOP" / "SUB");
             fs::create_directories(o / "SUB");
         },
         [](const fs::path& d, const fs::path& o) {
             fs::rename(d / "TOP", d / "TOP.OLD");
             fs::create_directory_symlink(o, d / "TOP");
         },
         services::ERR_PATH_NOT_FOUND, nullptr},
        {"parent renamed, a new one with the same subdirectory", "C:\\TOP\\SUB",
         [](const fs::path& d, const fs::path&) { fs::create_directories(d / "TOP" / "SUB"); },
         [](const fs::path& d, const fs::path&) {
             fs::rename(d / "TOP", d / "TOP.OLD");
             fs::create_directories(d / "TOP" / "SUB");
         },
         0, "TOP/SUB/LATE.TXT"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case on a drive of its own, with a folder beside it.
        const fs::path drive = base_ / ("case" + std::to_string(number));
        const fs::path outside = base_ / ("beside" + std::to_string(number));
        ++number;
        fs::create_directories(drive);
        fs::create_directories(outside);
        host::testing::mount_drive('C', drive.string());
        c.make(drive, outside);
        keep(c.dos_directory);
        c.change_it(drive, outside);
        EXPECT_EQ(create(std::string(c.dos_directory) + "\\LATE.TXT"), c.error);
        EXPECT_EQ(late_files(outside), 0u) << "made outside the drive";
        if (c.made_at == nullptr) {
            EXPECT_EQ(late_files(drive), 0u);
        } else {
            EXPECT_EQ(late_files(drive), 1u);
            EXPECT_TRUE(fs::exists(drive / c.made_at));
        }
    }
}

// A way a walk took by another spelling than the upper-case one is never
// kept: an upper-case twin made later takes the name, as in a fresh walk.
TEST_F(KeptPlaceTest, AWayByAnotherSpellingIsWalkedAfresh) {
    fs::create_directory(root_ / "sub");
    ASSERT_EQ(create("C:\\SUB\\FIRST.TXT"), 0);
    ASSERT_EQ(create("C:\\SUB\\SECOND.TXT"), 0);
    EXPECT_TRUE(fs::exists(root_ / "sub" / "SECOND.TXT"));
    fs::create_directory(root_ / "SUB");  // sorts before "sub"
    ASSERT_EQ(create("C:\\SUB\\THIRD.TXT"), 0);
    EXPECT_TRUE(fs::exists(root_ / "SUB" / "THIRD.TXT"));
    EXPECT_FALSE(fs::exists(root_ / "sub" / "THIRD.TXT"));
}

// Each disk of a floppy drive is a root of its own: after a disk change the
// same path leads into the other disk.
TEST_F(KeptPlaceTest, ADiskChangeLeadsIntoTheOtherDisk) {
    host::DriveState& b = host::system_state().drives[1];
    b = host::DriveState{};
    b.mounted = true;
    for (const char* name : {"one", "two"}) {
        fs::create_directories(base_ / name / "SUB");
        host::DiskRoot disk;
        std::string error;
        ASSERT_TRUE(host::hold_disk_root((base_ / name).string(), disk, error)) << error;
        b.disks.push_back(disk);
    }
    keep("B:\\SUB");
    ASSERT_EQ(host::change_disks(), host::DiskChange::CHANGED);
    ASSERT_EQ(create("B:\\SUB\\LATE.TXT"), 0);
    EXPECT_TRUE(fs::exists(base_ / "two" / "SUB" / "LATE.TXT"));
    EXPECT_FALSE(fs::exists(base_ / "one" / "SUB" / "LATE.TXT"));
    host::release_held_roots(b);
}

// A kept place's directory itself counts as it is now: made read-only on the
// host, it takes no new file.
TEST_F(KeptPlaceTest, TheDirectorysModeIsTakenAfresh) {
    fs::create_directory(root_ / "SUB");
    keep("C:\\SUB");
    fs::permissions(root_ / "SUB",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(create("C:\\SUB\\LATE.TXT"), services::ERR_ACCESS_DENIED);
    fs::permissions(root_ / "SUB", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(fs::exists(root_ / "SUB" / "LATE.TXT"));
}

}  // namespace
