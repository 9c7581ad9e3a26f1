// Where the build put what the tests run.
#pragma once

#include <filesystem>

namespace harness {

// The build directory: dosrun, the sample install disk, the test programs.
std::filesystem::path binary_dir();
// The source tree, for the sample files the disk was mastered from.
std::filesystem::path source_dir();
// The launcher, build/dosrun.
std::filesystem::path dosrun_path();

}  // namespace harness
