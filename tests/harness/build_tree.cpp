#include "tests/harness/build_tree.h"

namespace harness {

std::filesystem::path binary_dir() {
    return KIT_BINARY_DIR;
}

std::filesystem::path source_dir() {
    return KIT_SOURCE_DIR;
}

std::filesystem::path dosrun_path() {
    return binary_dir() / "dosrun";
}

}  // namespace harness
