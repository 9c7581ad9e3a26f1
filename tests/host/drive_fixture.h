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

namespace host_files_test {

class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/host-files-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        root_ = base_ / "c";
        outside_ = base_ / "outside";
        std::filesystem::create_directory(root_);
        std::filesystem::create_directory(outside_);
        host::testing::reset_machine();
        host::testing::mount_drive('C', root_.string());
        host::testing::set_current_drive('C');
    }
    void TearDown() override {
        host::files_close_all();
        // Read-only directories made by a test must not stop the clean-up.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base_)) {
            if (entry.is_directory() && !entry.is_symlink()) {
                chmod(entry.path().c_str(), 0755);
            }
        }
        std::filesystem::remove_all(base_);
    }

    // Writes a host file under the drive's directory (path relative to it).
    void make_file(const std::string& path, const std::string& bytes) {
        std::ofstream(root_ / path, std::ios::binary) << bytes;
    }
    std::string read_host(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path base_;     // holds both of the following
    std::filesystem::path root_;     // drive C:
    std::filesystem::path outside_;  // beside the drive, never reachable from it
};

}  // namespace host_files_test
