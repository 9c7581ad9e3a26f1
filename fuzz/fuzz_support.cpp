#include "fuzz/fuzz_support.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fuzz {
namespace {

// Directories made by this process, removed at its end.
std::vector<std::string>& made_directories() {
    static std::vector<std::string> directories;
    return directories;
}

void remove_made_directories() {
    for (const std::string& directory : made_directories()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

}  // namespace

std::string make_temporary_directory(const char* label) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + label + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    char real[PATH_MAX];
    if (::realpath(pattern.c_str(), real) == nullptr) {
        std::perror("realpath");
        std::abort();
    }
    if (made_directories().empty()) {
        std::atexit(remove_made_directories);
    }
    made_directories().push_back(real);
    return real;
}

void write_host_file(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

}  // namespace fuzz
