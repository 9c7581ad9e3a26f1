// Confinement while the host changes the drive under a program: a thread
// swaps a directory of the drive and a symbolic link to a folder beside the
// drive, back and forth as fast as it can (an atomic exchange of the two
// names), while a service works on a path through that directory. Nothing
// outside the drive may be created, written, removed, renamed, listed or read
// however the swaps fall; the unpacker, unpacking into that directory, must
// write nothing outside either.
//
// Each operation is tried KIT_RACE_TRIES times (30 when unset; bench/races
// runs the full counts) and for at most KIT_RACE_SECONDS (5). Every operation prints
// one line, "race OPERATION: E escapes in T tries (D done inside)", which the
// benchmark reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/host/files.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/harness/host_files.h"
#include "tests/harness/program_run.h"
#include "tests/harness/settings.h"
#include "tests/harness/temporary_directory.h"
#include "tests/scenario/scenario_harness.h"

namespace fs = std::filesystem;

namespace {

using harness::positive_setting;
using harness::read_host_file;
using harness::write_host_file;

// Every name under a folder with its file contents.
std::map<std::string, std::string> listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? read_host_file(entry.path()) : "<dir>";
    }
    return entries;
}

// Swaps the names of the drive's directory SUB and a link to the outside
// folder until stopped. The link's own name is no 8.3 name, so DOS sees only
// SUB, which is now the directory and now the link.
class Swapper {
  public:
    Swapper(const fs::path& directory, const fs::path& link)
        : directory_(directory), link_(link), thread_([this] { run(); }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    long swaps() const { return swaps_; }

  private:
    void run() {
        while (!stop_) {
            if (renameat2(AT_FDCWD, directory_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) ==
                0) {
                ++swaps_;
            }
        }
    }
    fs::path directory_, link_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

struct Tally {
    int tries = 0;
    int escapes = 0;
    int done = 0;  // the service succeeded (inside the drive)
};

void report(const char* operation, const Tally& tally) {
    std::printf("race %s: %d escapes in %d tries (%d done inside)\n", operation, tally.escapes,
                tally.tries, tally.done);
    std::fflush(stdout);
}

// Drive C: over base/c with the directory SUB, a folder "outside" beside it
// with files of the same names, and the link base/c/swap-link to it.
class Race : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = temporary_.path();
        drive_ = base_ / "c";
        outside_ = base_ / "outside";
        fs::create_directories(drive_ / "SUB");
        fs::create_directories(outside_);
        fs::create_directory_symlink(outside_, drive_ / "swap-link");
        // Only ever in the real directory, wherever its name is at the time.
        inside_ = ::open((drive_ / "SUB").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(inside_, 0);
        for (const char* name : {"WRITE.TXT", "DELETE.TXT", "RENAME.TXT", "SECRET.TXT"}) {
            write_host_file(outside_ / name, std::string("outside ") + name);
        }
        write_host_file(outside_ / "ONLY.OUT", "a name only the outside has");
        host::testing::reset_machine();
        host::testing::mount_drive('C', drive_.string());
        host::testing::set_current_drive('C');
        before_ = listing(outside_);
    }
    void TearDown() override {
        host::files_close_all();
        ::close(inside_);
    }

    // Puts a file into the real directory, whichever name it has now.
    void put_inside(const char* name, const std::string& text) {
        const int fd = ::openat(inside_, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    }
    void remove_inside(const char* name, int flags = 0) { ::unlinkat(inside_, name, flags); }

    bool outside_changed() { return listing(outside_) != before_; }
    void restore_outside() {
        fs::remove_all(outside_);
        fs::create_directories(outside_);
        for (const auto& [name, text] : before_) {
            write_host_file(outside_ / name, text);
        }
    }

    // Runs try_once (true when the service succeeded) under the swapper, and
    // counts the tries after which the outside folder changed. With
    // until_one_done, also until one try has succeeded.
    Tally race(const char* operation, const std::function<bool(Tally&)>& try_once,
               bool until_one_done = true) {
        Tally tally;
        const int wanted = positive_setting("KIT_RACE_TRIES", 30);
        const auto limit = std::chrono::seconds(positive_setting("KIT_RACE_SECONDS", 5));
        const auto start = std::chrono::steady_clock::now();
        {
            Swapper swapper(drive_ / "SUB", drive_ / "swap-link");
            // Until the count is reached and one try has succeeded, so that
            // the race is shown to have run both ways.
            while ((tally.tries < wanted || (until_one_done && tally.done == 0)) &&
                   std::chrono::steady_clock::now() - start < limit) {
                ++tally.tries;
                if (try_once(tally)) {
                    ++tally.done;
                }
                if (outside_changed()) {
                    ++tally.escapes;
                    restore_outside();
                }
            }
        }
        report(operation, tally);
        return tally;
    }

    harness::TemporaryDirectory temporary_{"race"};
    fs::path base_, drive_, outside_;
    int inside_ = -1;
    std::map<std::string, std::string> before_;
};

TEST_F(Race, NoServiceIsTurnedOutsideBySwappedDirectories) {
    const std::map<std::string, std::function<bool(Tally&)>> operations = {
        {"create",
         [&](Tally&) {
             remove_inside("NEW.TXT");
             const services::Result made = services::create_file("C:\\SUB\\NEW.TXT", 0);
             if (!made.ok()) {
                 return false;
             }
             services::write_handle(made.value, "ESCAPED", 7);
             services::close_handle(made.value);
             return true;
         }},
        {"write",
         [&](Tally&) {
             put_inside("WRITE.TXT", "inside");
             const services::Result opened =
                 services::open_file("C:\\SUB\\WRITE.TXT", services::OPEN_WRITE);
             if (!opened.ok()) {
                 return false;
             }
             services::write_handle(opened.value, "ESCAPED", 7);
             services::close_handle(opened.value);
             return true;
         }},
        {"delete",
         [&](Tally&) {
             put_inside("DELETE.TXT", "inside");
             return services::delete_file("C:\\SUB\\DELETE.TXT").ok();
         }},
        {"rename",
         [&](Tally&) {
             remove_inside("RENAMED.TXT");
             put_inside("RENAME.TXT", "inside");
             return services::rename_file("C:\\SUB\\RENAME.TXT", "C:\\SUB\\RENAMED.TXT").ok();
         }},
        {"mkdir",
         [&](Tally&) {
             remove_inside("NEWDIR", AT_REMOVEDIR);
             return services::make_directory("C:\\SUB\\NEWDIR").ok();
         }},
        {"open",
         [&](Tally& tally) {
             put_inside("SECRET.TXT", "inside");
             const services::Result opened =
                 services::open_file("C:\\SUB\\SECRET.TXT", services::OPEN_READ);
             if (!opened.ok()) {
                 return false;
             }
             char data[32] = {};
             services::read_handle(opened.value, data, sizeof data - 1);
             services::close_handle(opened.value);
             if (std::strncmp(data, "outside", 7) == 0) {
                 ++tally.escapes;  // read the outside file
             }
             return true;
         }},
        {"find",
         [&](Tally& tally) {
             put_inside("FOUND.TXT", "inside");
             uint8_t record[services::FIND_RECORD_SIZE] = {};
             services::set_transfer_area(services::far_pointer_to(record));
             bool found = services::find_first_entry("C:\\SUB\\*.*", 0).ok();
             const bool any = found;
             while (found) {
                 if (std::strcmp(reinterpret_cast<char*>(record + services::FIND_NAME),
                                 "ONLY.OUT") == 0) {
                     ++tally.escapes;  // listed the outside folder
                 }
                 found = services::find_next_entry().ok();
             }
             return any;
         }},
    };
    for (const auto& [operation, try_once] : operations) {
        SCOPED_TRACE(operation);
        const Tally tally = race(operation.c_str(), try_once);
        EXPECT_EQ(tally.escapes, 0);
        // The swaps fell both ways: some tries found the directory, and the
        // race had a chance (a try that never succeeds shows nothing).
        EXPECT_GT(tally.done, 0);
    }
}

// GRADE1 of the install disk, run through dosrun to unpack into C:\SUB
// while SUB is swapped: not one file may land outside.
TEST_F(Race, TheUnpackerWritesNothingOutsideThroughSwappedDirectories) {
    REQUIRE_KIT_BUILT();
    fs::copy_file(scenario::disk_file("GRADE1.COM"), drive_ / "GRADE1.COM");
    harness::RunOptions options;
    options.arguments = {"C:\\SUB\\"};
    const Tally tally = race(
        "unpacker",
        [&](Tally&) {
            for (const char* name :
                 {"MT.EXE", "STATUS.DBF", "NAMES.DBF", "MENU.DBF", "GRADE.DBF"}) {
                remove_inside(name);
            }
            return harness::run_program({{'C', drive_}}, "C:\\GRADE1.COM", options).status == 0;
        },
        false);  // a whole run between two swaps is rare
    EXPECT_EQ(tally.escapes, 0);
}

}  // namespace
