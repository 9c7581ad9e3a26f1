// Shared pieces of the benchmarks: a scratch directory mounted as drive C of
// an in-process virtual machine, and a wall-clock timer.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/testing/test_machine.h"
#define pause pause_statement
#include "runtime/script_runtime.h"
#undef pause

namespace bench {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at exit.
class ScratchDrive {
  public:
    ScratchDrive() {
        std::string pattern = (fs::temp_directory_path() / "kit_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = pattern;
        host::testing::reset_machine();
        host::testing::mount_drive('C', root_.string());
        host::testing::set_current_drive('C');
        runtime_start();
    }
    ~ScratchDrive() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

template <typename Work>
double seconds_for(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace bench
