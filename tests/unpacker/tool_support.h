// Running the kit's host tools from tests: temporary directories, files with
// known times, commands with their exit codes.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/host_files.h"
#include "tests/harness/temporary_directory.h"
#include "tests/unpacker/unpacker_test_support.h"

namespace unpacker_test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
    explicit TempDir(const std::string& name) : directory(name), path(directory.path()) {}
    harness::TemporaryDirectory directory;
    fs::path path;
};

void write_bytes(const fs::path& path, const Bytes& bytes);
Bytes read_bytes(const fs::path& path);

// A local time as a host time, and a file's modification time set to it.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second);
void set_mtime(const fs::path& path, std::time_t when);
std::time_t mtime_of(const fs::path& path);

struct CommandResult {
    int exit_code;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a program with arguments (no shell involved in their meaning).
CommandResult run_command(const std::vector<std::string>& argv);

using harness::lines_of;

}  // namespace unpacker_test
