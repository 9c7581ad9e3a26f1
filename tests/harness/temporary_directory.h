// A temporary directory for one test or one run: made under the system's
// temporary directory (fs::temp_directory_path(), which follows TMPDIR) and
// removed with everything in it when the object goes. Header-only, so that
// any test can use it without another library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace harness {

// Removes a directory and everything in it. Directories a test made
// read-only must not stop the removal; links are never followed, so nothing
// outside is touched.
inline void remove_tree(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path, ignored);
}

class TemporaryDirectory {
  public:
    // Makes a new empty directory named after prefix; throws when it cannot.
    explicit TemporaryDirectory(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory " + pattern);
        }
        // The real path: a test that compares host paths, or hands them to a
        // program that resolves them, sees the same names.
        path_ = std::filesystem::canonical(pattern);
    }
    ~TemporaryDirectory() { remove_tree(path_); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The directory's real path.
    const std::filesystem::path& path() const { return path_; }
    // A name inside the directory.
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace harness
