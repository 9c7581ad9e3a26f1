// A fresh virtual machine and a pristine run-time state for every test, with
// temporary host directories to mount as drives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/testing/test_machine.h"
// The C library's pause() is in scope through the test framework; the run
// time's pause is reached as pause_statement here.
#define pause pause_statement
#include "runtime/runtime_state.h"
#undef pause

namespace runtime_test {

namespace fs = std::filesystem;

class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new empty host directory mounted as the drive; the first one mounted
    // is made current.
    fs::path mount(char letter);

    // runtime_start, after the environment has been set.
    void start(const std::vector<std::string>& environment = {});

    static void write_file(const fs::path& path, const std::string& contents);
    static std::string read_file(const fs::path& path);

    // Sets the DOS hidden/system bits on a host file.
    static void set_dos_attributes(const fs::path& path, uint8_t attributes);

    // The screen's rows joined by newlines, blank rows at the end dropped.
    static std::string screen_text();

  private:
    std::vector<fs::path> directories_;
    bool current_set_ = false;
};

// A ScriptString-sized buffer with canary bytes on both sides.
struct Guarded {
    static constexpr char CANARY = '\x5A';
    char before[16];
    char text[SCRIPT_STRING_SIZE];
    char after[16];

    Guarded();
    bool canaries_intact() const;
};

}  // namespace runtime_test
