#include "tests/scenario/scenario_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace scenario {

namespace {

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The host path of a DOS path relative to a drive's root. The files the
// tests prepare and inspect have upper-case host names, as DOS writes them.
fs::path host_path(const fs::path& drive, const std::string& dos_path) {
    fs::path path = drive;
    std::string component;
    std::istringstream parts(dos_path);
    while (std::getline(parts, component, '\\')) {
        if (!component.empty()) {
            path /= upper(component);
        }
    }
    return path;
}

// Links the files of a directory tree (the install disk) into another:
// no program of the scenarios writes to an existing file of the install
// disk, and a test that changes one replaces it (remove, then copy).
void link_tree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            link_tree(entry.path(), target);
            continue;
        }
        std::error_code error;
        fs::create_hard_link(entry.path(), target, error);
        if (error) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            fs::last_write_time(target, fs::last_write_time(entry.path()));
        }
    }
}

std::vector<std::string> sorted_names(const fs::path& directory, bool files_only) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        if (!files_only || entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void add_names_of(std::set<std::string>& names, const char* set) {
    for (const auto& entry : fs::directory_iterator(sample_file(set))) {
        names.insert(entry.path().filename().string());
    }
}

}  // namespace

std::string missing_pieces() {
    std::string missing;
    for (const fs::path& piece :
         {harness::dosrun_path(), binary_dir() / "system" / "COMMAND.COM",
          binary_dir() / "disk" / "INSTALL.COM", binary_dir() / "disk" / "TUTORKIT.COM",
          binary_dir() / "disk" / "GRADE1.COM", binary_dir() / "disk" / "GRADE2.COM",
          binary_dir() / "disk" / "MTDOC.COM", binary_dir() / "disk" / "CONFIG.SYS",
          binary_dir() / "scenario_programs" / "STEPS.COM"}) {
        if (!fs::exists(piece)) {
            missing += (missing.empty() ? "" : ", ") + piece.string();
        }
    }
    return missing;
}

DriveMap with_tools_drive(const DriveMap& drives) {
    DriveMap all = drives;
    all[TOOLS_DRIVE] = binary_dir() / "scenario_programs";
    return all;
}

Drives::Drives() : root_("kit-scenario") {}

fs::path Drives::empty(char letter) {
    const fs::path drive = root_ / std::string(1, letter);
    fs::create_directories(drive);
    drives_[letter] = drive;
    return drive;
}

fs::path Drives::install_disk(char letter) {
    const fs::path drive = root_ / std::string(1, letter);
    link_tree(binary_dir() / "disk", drive);
    drives_[letter] = drive;
    return drive;
}

fs::path Drives::path(char letter) const {
    return drives_.at(letter);
}

void Drives::write(char letter, const std::string& dos_path, const std::string& content) {
    const fs::path file = host_path(path(letter), dos_path);
    fs::create_directories(file.parent_path());
    harness::write_host_file(file, content);
}

fs::path Drives::host(char letter, const std::string& dos_path) const {
    return host_path(path(letter), dos_path);
}

std::string Drives::read(char letter, const std::string& dos_path) const {
    return read_host_file(host_path(path(letter), dos_path));
}

bool Drives::exists(char letter, const std::string& dos_path) const {
    return fs::exists(host_path(path(letter), dos_path));
}

void Drives::remove(char letter, const std::string& dos_path) {
    fs::remove(host_path(path(letter), dos_path));
}

void Drives::replace(char letter, const std::string& dos_path, const fs::path& from) {
    const fs::path file = host_path(path(letter), dos_path);
    fs::remove(file);  // never write through a link into the built disk
    fs::copy_file(from, file);
}

std::vector<std::string> Drives::files(char letter, const std::string& dos_directory) const {
    return sorted_names(host_path(path(letter), dos_directory), true);
}

std::vector<std::string> Drives::entries(char letter, const std::string& dos_directory) const {
    return sorted_names(host_path(path(letter), dos_directory), false);
}

Outcome Drives::run(const std::string& program, const RunOptions& options) const {
    return harness::run_program(with_tools_drive(drives_), program, options);
}

ProgramRun Drives::start(const std::string& program, const RunOptions& options,
                         harness::Keyboard keyboard) const {
    return ProgramRun(with_tools_drive(drives_), program, options, keyboard);
}

void KitDrivesTest::SetUp() {
    REQUIRE_KIT_BUILT();
    drives.install_disk('A');
    drives.empty('B');
    drives.empty('C');
}

fs::path disk_file(const std::string& name) {
    return binary_dir() / "disk" / name;
}

fs::path built_program(const std::string& name) {
    return binary_dir() / "programs" / name;
}

fs::path sample_file(const std::string& relative) {
    return source_dir() / "sample" / relative;
}

long long modification_seconds(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return -1;
    }
    return static_cast<long long>(status.st_mtime);
}

std::set<std::string> installed_names() {
    std::set<std::string> names = {"CONFIG.SYS", "MT2.OVL"};
    add_names_of(names, "startup");
    add_names_of(names, "control");
    return names;
}

std::set<std::string> startup_names() {
    std::set<std::string> names = {"CONFIG.SYS"};
    add_names_of(names, "startup");
    return names;
}

std::set<std::string> as_set(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

std::string extended_key(unsigned char scan_code) {
    return std::string(1, '\0') + static_cast<char>(scan_code);
}

void expect_rows(const Screen& screen, int first_row, const std::vector<std::string>& rows) {
    ASSERT_EQ(screen.rows.size(), static_cast<size_t>(harness::SCREEN_ROWS)) << screen.text();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(screen.row(first_row + static_cast<int>(i)), rows[i])
            << "row " << first_row + i << " of\n"
            << screen.text();
    }
}

}  // namespace scenario
