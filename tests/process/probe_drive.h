// The fixture of the dosrun tests: a temporary root whose folder "a" is
// drive A: and holds PROBE.COM, the probe program of the virtual DOS.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness/temporary_directory.h"

namespace process_test {

namespace fs = std::filesystem;

class ProbeDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(drive_a_);
        install_probe(drive_a_ / "PROBE.COM");
    }

    // A copy of the probe, executable, at where.
    static void install_probe(const fs::path& where) {
        fs::copy_file(KIT_PROBE, where, fs::copy_options::overwrite_existing);
        fs::permissions(where, fs::perms::owner_all);
    }

    harness::TemporaryDirectory temporary_{"dosrun-test"};
    const fs::path root_ = temporary_.path();
    const fs::path drive_a_ = root_ / "a";
};

}  // namespace process_test
