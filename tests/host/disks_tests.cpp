// The disks of a drive: the root held open from the start, and the disk
// change from the keyboard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/host/disks.h"
#include "platform/host/files.h"
#include "platform/host/keyboard.h"
#include "platform/host/system_state.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/harness/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// A key with no character of its own is read as two bytes, a zero and then its scan code. The zero
// is built by count, since a "\0" literal would be taken as an empty string.
const std::string CTRL_F4 = std::string(1, '\0') + char(host::SCAN_CTRL_F4);

// Drive C: over c/, and drive B: with the disks one/ and two/ (one/ in the
// drive), each held as dosrun holds them.
class DiskTest : public ::testing::Test {
  protected:
    // The folders must exist before they are mounted or held, and the reset comes before the
    // drives so that it cannot wipe them. outside/ belongs to no drive: it is only a target for
    // links.
    void SetUp() override {
        for (const char* name : {"c", "one", "two", "outside"}) {
            fs::create_directory(base_ / name);
        }
        host::testing::reset_machine();
        host::testing::mount_drive('C', (base_ / "c").string());
        host::testing::set_current_drive('C');
        // Drives count from A: as 0, so B: is 1 here and bit 1 in drives_held_by_parents.
        host::DriveState& b = host::system_state().drives[1];
        b.mounted = true;
        for (const char* name : {"one", "two"}) {
            host::DiskRoot disk;
            std::string error;
            ASSERT_TRUE(host::hold_disk_root((base_ / name).string(), disk, error)) << error;
            // The order of pushing is the order of the disks: one/ is index 0, two/ is index 1.
            b.disks.push_back(disk);
        }
    }
    // Files are closed before the roots they were opened under are released. Standard input is put
    // back only if a test left it redirected.
    void TearDown() override {
        host::files_close_all();
        host::release_held_roots(host::system_state());
        if (saved_stdin_ >= 0) {
            dup2(saved_stdin_, STDIN_FILENO);
            close(saved_stdin_);
        }
    }

    // The keyboard reads these bytes as redirected input.
    void redirect_keys(const std::string& bytes) {
        // All bytes are written before anyone reads, so they must fit in the pipe; a few keys do.
        // With the write end closed, reading past the last byte meets end of file instead of
        // waiting forever. Standard input must be put back before a second call, or saved_stdin_
        // would lose the real one.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fds[1]);
        saved_stdin_ = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }

    // Makes B:\NAME and gives where it landed.
    std::string make_on_b(const char* name) {
        const services::Result made = services::create_file(name, 0);
        EXPECT_TRUE(made.ok()) << name;
        services::close_handle(made.value);
        // substr(3) drops the drive and backslash, so "B:\X.DAT" is looked for as X.DAT. one/ is
        // looked in first, so the name must be new to both disks.
        for (const char* disk : {"one", "two"}) {
            if (fs::exists(base_ / disk / (std::string(name).substr(3)))) {
                return disk;
            }
        }
        return "nowhere";
    }

    harness::TemporaryDirectory temporary_{"disks-test"};
    fs::path base_ = temporary_.path();
    // -1 while standard input is not redirected.
    int saved_stdin_ = -1;
};

TEST_F(DiskTest, CtrlF4PutsInTheNextDiskRoundAndRoundAtItsRoot) {
    ASSERT_TRUE(services::make_directory("B:\\SUB").ok());
    ASSERT_TRUE(services::change_directory("B:\\SUB").ok());
    redirect_keys(CTRL_F4 + "x" + CTRL_F4 + "y");
    EXPECT_EQ(host::keyboard_read_byte(), 'x');  // the change is no key
    // SUB exists on the first disk only, so the drive cannot stay in it after the change.
    EXPECT_EQ(host::system_state().drives[1].current_directory, "");
    // The text counts disks from 1, disk_in_drive from 0.
    EXPECT_EQ(host::disks_in_drives(), "B: two, disk 2 of 2");
    EXPECT_EQ(make_on_b("B:\\X.DAT"), "two");
    EXPECT_EQ(host::keyboard_read_byte(), 'y');  // after the last, the first again
    EXPECT_EQ(make_on_b("B:\\Y.DAT"), "one");
    EXPECT_TRUE(fs::exists(base_ / "one" / "SUB"));
    EXPECT_EQ(host::system_state().bells_since_snapshot, 0u);
}

TEST_F(DiskTest, AChangeIsRefusedWithTheBellWhileAFileOnTheDriveIsOpen) {
    struct Case {
        const char* name;
        bool own_file;     // a handle of this program
        uint32_t parents;  // drives_held_by_parents
        bool renamed;      // the disk's folder renamed on the host meanwhile
        bool refused;
    };
    const Case cases[] = {
        {"a file open here", true, 0, false, true},
        {"a file open here, its disk's folder renamed", true, 0, true, true},
        {"a file open in a waiting parent", false, 1u << 1, false, true},
        {"a parent's file on another drive", false, 1u << 2, false, false},
        {"no file open", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rename comes before the file is made, so B:\OPEN.DAT can only be created through the
        // directory held open, not through its old path.
        if (c.renamed) {
            fs::rename(base_ / "one", base_ / "one.renamed");
        }
        // An earlier case leaves the second disk in the drive and may have rung the bell; each
        // starts again from disk 0 and no bells.
        host::system_state().drives[1].disk_in_drive = 0;
        host::system_state().bells_since_snapshot = 0;
        host::system_state().drives_held_by_parents = c.parents;
        services::Result open{0, 0};
        if (c.own_file) {
            open = services::create_file("B:\\OPEN.DAT", 0);
            ASSERT_TRUE(open.ok());
        }
        // A file open on C: never holds B:'s disk.
        const services::Result other = services::create_file("C:\\OTHER.DAT", 0);
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(host::change_disks(),
                  c.refused ? host::DiskChange::FILE_OPEN : host::DiskChange::CHANGED);
        EXPECT_EQ(host::system_state().drives[1].disk_in_drive, c.refused ? 0u : 1u);
        services::close_handle(other.value);
        if (c.own_file) {
            // From the keyboard: the bell, nothing for the program.
            redirect_keys(CTRL_F4 + "k");
            EXPECT_EQ(host::keyboard_read_byte(), 'k');
            // Exactly one bell, although the change was refused twice: the direct call to
            // change_disks above rings none, the key does.
            EXPECT_EQ(host::system_state().bells_since_snapshot, 1u);
            dup2(saved_stdin_, STDIN_FILENO);
            close(saved_stdin_);
            // Back to -1, so that TearDown does not restore from a descriptor already closed.
            saved_stdin_ = -1;
            services::close_handle(open.value);
            // With its one open file closed, the same drive changes at once.
            EXPECT_EQ(host::change_disks(), host::DiskChange::CHANGED);
        }
        if (c.renamed) {
            fs::rename(base_ / "one.renamed", base_ / "one");
        }
    }
}

TEST_F(DiskTest, WithoutADriveOfSeveralDisksCtrlF4IsTheProgramsKey) {
    // B: keeps a single disk, so both bytes of the key reach the program.
    host::system_state().drives[1].disks.pop_back();
    redirect_keys(CTRL_F4);
    EXPECT_EQ(host::keyboard_read_byte(), 0);
    EXPECT_EQ(host::keyboard_read_byte(), host::SCAN_CTRL_F4);
    EXPECT_EQ(host::change_disks(), host::DiskChange::NO_DRIVE_CHANGES);
}

// The drive's directory exchanged for a link after the start: the machine
// goes on with the directory it opened.
TEST_F(DiskTest, ADriveDirectorySwappedForALinkChangesNothing) {
    fs::rename(base_ / "c", base_ / "c.first");
    fs::create_directory_symlink(base_ / "outside", base_ / "c");
    fs::rename(base_ / "two", base_ / "two.first");
    fs::create_directory_symlink(base_ / "outside", base_ / "two");
    const services::Result made = services::create_file("C:\\NEW.DAT", 0);
    ASSERT_TRUE(made.ok());
    services::close_handle(made.value);
    // Puts in two/, whose path is a link by now.
    ASSERT_EQ(host::change_disks(), host::DiskChange::CHANGED);
    ASSERT_TRUE(services::make_directory("B:\\NEWDIR").ok());
    EXPECT_TRUE(fs::exists(base_ / "c.first" / "NEW.DAT"));
    EXPECT_TRUE(fs::exists(base_ / "two.first" / "NEWDIR"));
    EXPECT_TRUE(fs::is_empty(base_ / "outside"));
}

TEST_F(DiskTest, AChildAcceptsOnlyHeldDirectoriesAndKeepsThemFromOtherPrograms) {
    // A copy of the state, but with the same descriptor numbers: flags changed through it change
    // the real descriptors.
    host::SystemState state = host::system_state();
    std::string error;
    ASSERT_TRUE(host::adopt_held_roots(state, error)) << error;
    const int b_first = state.drives[1].disks[0].fd;
    // Clears close-on-exec, without which a descriptor would not survive into the child. Adopting
    // must set it again, so that programs started later do not inherit the roots.
    fcntl(b_first, F_SETFD, 0);  // as a child inherits it
    ASSERT_TRUE(host::adopt_held_roots(state, error)) << error;
    EXPECT_EQ(fcntl(b_first, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // One root for C: and two for B:.
    EXPECT_EQ(host::held_root_descriptors(state).size(), 3u);

    const int file = open((base_ / "c" / "F").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // No descriptor, an open one that is a file and not a directory, and a number not expected to
    // be open.
    const int32_t not_held[] = {-1, file, 1000};
    for (const int32_t fd : not_held) {
        host::SystemState spoiled = state;
        spoiled.drives[1].disks[1].fd = fd;
        EXPECT_FALSE(host::adopt_held_roots(spoiled, error)) << fd;
        // rfind from position 0 gives 0 only when the message begins with this text.
        EXPECT_EQ(error.rfind("drive B: is not held open", 0), 0u) << error;
    }
    close(file);
}

}  // namespace
