// A test machine with drive C: mounted over a fresh temporary directory,
// removed again after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/host/files.h"
#include "platform/host/testing/test_machine.h"
#include "tests/harness/temporary_directory.h"

namespace host_files_test {

class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = temporary_.path();
        root_ = base_ / "c";
        outside_ = base_ / "outside";
        std::filesystem::create_directory(root_);
        std::filesystem::create_directory(outside_);
        host::testing::reset_machine();
        host::testing::mount_drive('C', root_.string());
        host::testing::set_current_drive('C');
    }
    void TearDown() override { host::files_close_all(); }

    // Writes a host file under the drive's directory (path relative to it).
    void make_file(const std::string& path, const std::string& bytes) {
        std::ofstream(root_ / path, std::ios::binary) << bytes;
    }
    std::string read_host(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    harness::TemporaryDirectory temporary_{"host-files-test"};
    std::filesystem::path base_;     // holds both of the following
    std::filesystem::path root_;     // drive C:
    std::filesystem::path outside_;  // beside the drive, never reachable from it
};

}  // namespace host_files_test
