// The unpacker on a disk that fails it: each read of its own file is made to
// fail in turn, with a DOS error or with the end of the file where the file
// goes on, and the program runs in this process on the test machine. A run
// in which a read failed must end with exit code 6 and leave only whole
// members behind; the run in which none failed unpacks everything.
//
// The failures come from this executable's own pread, which the host
// platform's file reads reach before the C library's; it fails only reads of
// the archive's file, counted from the start of each run.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/unpacker/tool_support.h"
#include "tools/mkdisk/zip_writer.h"

using namespace unpacker_test;

namespace {

enum class ReadFault { ERROR, END_OF_FILE };

// The read that is to fail, and the count of the archive's reads so far.
struct FaultPlan {
    bool armed = false;
    dev_t device = 0;
    ino_t inode = 0;
    int fail_at = 0;  // 1 for the first read; 0 counts without failing
    ReadFault fault = ReadFault::ERROR;
    int reads = 0;
    // Past this many reads the archive's reads fail, so that a program
    // reading in circles ends instead of hanging the test; 0: no limit.
    int give_up_after = 0;
};
FaultPlan plan;

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

PreadFunction real_pread() {
    static PreadFunction real = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread"));
    return real;
}

bool reads_the_archive(int fd) {
    struct stat status {};
    return plan.armed && fstat(fd, &status) == 0 && status.st_dev == plan.device &&
           status.st_ino == plan.inode;
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (reads_the_archive(fd) && plan.give_up_after != 0 && plan.reads >= plan.give_up_after) {
        errno = EIO;
        return -1;
    }
    if (reads_the_archive(fd) && ++plan.reads == plan.fail_at) {
        if (plan.fault == ReadFault::END_OF_FILE) {
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return real_pread()(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return pread(fd, buffer, count, offset);
}

namespace {

struct Unpacked {
    int exit_code;
    int archive_reads;
};

class UnpackerReadFailure : public ::testing::Test {
  protected:
    TempDir dir{"unpacker_read_failure"};
    // Stored, small deflated and large deflated members: the large one takes
    // many reads, with a progress figure on the screen while it unpacks.
    std::map<std::string, Bytes> members = {{"EMPTY.TXT", {}},
                                            {"MT.EXE", mixed_bytes(90000, 1)},
                                            {"NAMES.DBF", text_bytes(5000, 2)},
                                            {"NOISE.BIN", random_bytes(3000, 3)},
                                            {"STATUS.DBF", text_bytes(700, 4)}};

    void SetUp() override {
        std::vector<mkdisk::ZipMember> zip;
        for (const auto& [name, data] : members) {
            mkdisk::ZipMember member;
            member.name = name;
            member.data = data;
            mkdisk::dos_stamp_of(local_time(1992, 3, 14, 15, 9, 26), member.dos_time,
                                 member.dos_date);
            zip.push_back(member);
        }
        fs::create_directories(dir.path / "A");
        // The test machine's program is A:\TEST.COM: the archive after a
        // stand-in for the unpacker's code.
        write_bytes(dir.path / "A/TEST.COM", mkdisk::build_zip(random_bytes(2000, 9), zip));
        struct stat status {};
        ASSERT_EQ(stat((dir.path / "A/TEST.COM").c_str(), &status), 0);
        plan.device = status.st_dev;
        plan.inode = status.st_ino;
    }

    void TearDown() override { plan.armed = false; }

    // Unpacks into the root of an empty drive B:, the current drive, with
    // free_paragraphs of conventional memory beyond the program's own (0:
    // all there is).
    Unpacked unpack(int fail_at, ReadFault fault, uint16_t free_paragraphs = 0) {
        fs::remove_all(dir.path / "B");
        fs::create_directories(dir.path / "B");
        host::testing::reset_machine();
        host::testing::mount_drive('A', (dir.path / "A").string());
        host::testing::mount_drive('B', (dir.path / "B").string());
        host::testing::set_current_drive('B');
        if (free_paragraphs != 0) {
            leave_free(free_paragraphs);
        }
        plan.fail_at = fail_at;
        plan.fault = fault;
        plan.reads = 0;
        plan.armed = true;
        int exit_code = -1;
        try {
            program_main();
        } catch (const host::testing::ProgramEnded& ended) {
            exit_code = ended.return_code;
        }
        plan.armed = false;
        return Unpacked{exit_code, plan.reads};
    }

    // Gives back the program's memory beyond its stack, as the unpacker does
    // itself, then takes all but free_paragraphs of the rest.
    static void leave_free(uint16_t free_paragraphs) {
        const uint16_t psp = services::program_segment();
        ASSERT_TRUE(services::resize_memory(psp, services::stack_segment() +
                                                     services::STACK_PARAGRAPHS - psp)
                        .ok());
        const services::Result all = services::allocate_memory(0xFFFF);
        ASSERT_FALSE(all.ok());
        ASSERT_GT(all.value, free_paragraphs);
        ASSERT_TRUE(services::allocate_memory(all.value - free_paragraphs).ok());
    }

    // Every file on B: is a member, whole; no temporary file is left.
    void expect_only_whole_members() {
        for (const auto& item : fs::directory_iterator(dir.path / "B")) {
            const std::string name = item.path().filename().string();
            ASSERT_TRUE(members.count(name)) << "left on the disk: " << name;
            EXPECT_TRUE(read_bytes(item.path()) == members.at(name)) << name << " is not whole";
        }
    }
};

TEST_F(UnpackerReadFailure, WithoutAFailureEveryMemberArrives) {
    const Unpacked run = unpack(0, ReadFault::ERROR);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_GT(run.archive_reads, 10);
    expect_only_whole_members();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "B"), fs::directory_iterator()),
              static_cast<long>(members.size()));
}

// With 20 KiB free the read-ahead block is smaller than the 32 KiB a stored
// member is read in; such a request goes to DOS as it is.
TEST_F(UnpackerReadFailure, WithLittleMemoryALargeStoredMemberArrives) {
    members["STORED.BIN"] = random_bytes(80000, 5);  // random: mkdisk stores it
    SetUp();
    plan.give_up_after = 1000;
    const Unpacked run = unpack(0, ReadFault::ERROR, 1280);
    plan.give_up_after = 0;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_LT(run.archive_reads, 1000);
    expect_only_whole_members();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "B"), fs::directory_iterator()),
              static_cast<long>(members.size()));
}

TEST_F(UnpackerReadFailure, AnyFailedReadEndsWithCodeSixAndOnlyWholeMembers) {
    const int reads = unpack(0, ReadFault::ERROR).archive_reads;
    ASSERT_GT(reads, 10);
    // The reads whose failure the program reported as a success, or as
    // something else than a read error.
    std::vector<std::string> successes, other_codes;
    for (ReadFault fault : {ReadFault::ERROR, ReadFault::END_OF_FILE}) {
        for (int fail_at = 1; fail_at <= reads; ++fail_at) {
            const std::string which =
                (fault == ReadFault::ERROR ? "error at read " : "end at read ") +
                std::to_string(fail_at) + " of " + std::to_string(reads);
            SCOPED_TRACE(which);
            const Unpacked run = unpack(fail_at, fault);
            if (run.exit_code == 0) {
                successes.push_back(which);
            } else if (run.exit_code != 6) {
                other_codes.push_back(which + ": " + std::to_string(run.exit_code));
            }
            expect_only_whole_members();
        }
    }
    EXPECT_EQ(successes, std::vector<std::string>{});
    EXPECT_EQ(other_codes, std::vector<std::string>{});
}

TEST_F(UnpackerReadFailure, TheScreenSaysTheArchiveCouldNotBeRead) {
    // The last read is of the last member's data.
    const int reads = unpack(0, ReadFault::ERROR).archive_reads;
    const Unpacked run = unpack(reads, ReadFault::END_OF_FILE);
    EXPECT_EQ(run.exit_code, 6);
    bool said = false;
    for (const std::string& row : host::testing::screen_rows()) {
        said = said || row.find(": cannot read the archive (read error)") != std::string::npos;
    }
    EXPECT_TRUE(said);
}

}  // namespace
