#include "tests/scenario/scenario_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace scenario {

namespace {

// A run that has not ended after this long is stuck (a loop that never
// reads the keyboard again); the watchdog ends it so the test fails.
constexpr unsigned WATCHDOG_SECONDS = 120;

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;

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

Screen parse_screen(const std::string& text) {
    Screen screen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("cursor ", 0) == 0) {
            std::sscanf(line.c_str(), "cursor %d,%d", &screen.cursor_row, &screen.cursor_column);
            if (std::getline(lines, line) && line.rfind("bells ", 0) == 0) {
                std::sscanf(line.c_str(), "bells %d", &screen.bells);
            }
            break;
        }
        screen.rows.push_back(line);
    }
    return screen;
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

}  // namespace

fs::path binary_dir() {
    return KIT_BINARY_DIR;
}

fs::path source_dir() {
    return KIT_SOURCE_DIR;
}

std::string missing_pieces() {
    std::string missing;
    for (const fs::path& piece :
         {binary_dir() / "dosrun", binary_dir() / "system" / "COMMAND.COM",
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

const std::string& Screen::row(int n) const {
    static const std::string none;
    return n >= 1 && n <= static_cast<int>(rows.size()) ? rows[n - 1] : none;
}

int Screen::find(std::string_view text) const {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].find(text) != std::string::npos) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

namespace {

// The offset of a cell's character in Screen::cells, or -1.
int cell_offset(const Screen& screen, int row, int column) {
    if (screen.cells.size() != size_t(SCREEN_ROWS * SCREEN_COLUMNS * 2) || row < 1 ||
        row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
        return -1;
    }
    return ((row - 1) * SCREEN_COLUMNS + (column - 1)) * 2;
}

}  // namespace

int Screen::character(int row, int column) const {
    const int at = cell_offset(*this, row, column);
    return at < 0 ? -1 : static_cast<unsigned char>(cells[size_t(at)]);
}

int Screen::attribute(int row, int column) const {
    const int at = cell_offset(*this, row, column);
    return at < 0 ? -1 : static_cast<unsigned char>(cells[size_t(at) + 1]);
}

bool Screen::blank() const {
    return std::all_of(rows.begin(), rows.end(), [](const std::string& r) { return r.empty(); });
}

std::string Screen::text() const {
    std::string joined;
    for (size_t i = 0; i < rows.size(); ++i) {
        joined += std::to_string(i + 1) + "|" + rows[i] + "\n";
    }
    return joined + "cursor " + std::to_string(cursor_row) + "," + std::to_string(cursor_column);
}

const Screen& Outcome::last() const {
    static const Screen none;
    return screens.empty() ? none : screens.back();
}

const Screen& at_last_read(const Outcome& outcome) {
    static const Screen none;
    return outcome.screens.size() >= 2 ? outcome.screens[outcome.screens.size() - 2] : none;
}

Drives::Drives() {
    std::string pattern = (fs::temp_directory_path() / "kit-scenario-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    root_ = pattern;
}

Drives::~Drives() {
    std::error_code error;
    fs::remove_all(root_, error);
}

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
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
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

Outcome Drives::run(const std::string& program, const RunOptions& options) {
    const std::string run_name = "run" + std::to_string(++runs_);
    const fs::path screens = root_ / (run_name + "-screens");
    const fs::path printer = root_ / (run_name + "-printer");
    const fs::path keys = root_ / (run_name + "-keys");
    const fs::path errors = root_ / (run_name + "-errors");
    {
        std::ofstream out(keys, std::ios::binary);
        out << options.keys;
    }
    const std::vector<std::string> command =
        dosrun_command(drives_, program, options.cwd, options.environment, screens,
                       printer.string(), options.arguments);
    Outcome outcome;
    outcome.status = run_with_keys(command, keys, errors);
    if (outcome.status < 0) {
        return outcome;
    }
    outcome.errors = read_host_file(errors);
    outcome.printed = read_host_file(printer);
    outcome.screens = read_snapshots(screens);
    return outcome;
}

std::vector<std::string> dosrun_command(const std::map<char, fs::path>& drives,
                                        const std::string& program, const std::string& cwd,
                                        const std::vector<std::string>& environment,
                                        const fs::path& screens, const std::string& printer,
                                        const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {(binary_dir() / "dosrun").string()};
    for (const auto& [letter, directory] : drives) {
        command.push_back("--drive");
        command.push_back(std::string(1, letter) + "=" + directory.string());
    }
    command.push_back("--drive");
    command.push_back(std::string(1, TOOLS_DRIVE) + "=" +
                      (binary_dir() / "scenario_programs").string());
    if (!cwd.empty()) {
        command.push_back("--cwd");
        command.push_back(cwd);
    }
    for (const std::string& variable : environment) {
        command.push_back("--env");
        command.push_back(variable);
    }
    command.push_back("--screens");
    command.push_back(screens.string());
    command.push_back("--printer");
    command.push_back(printer);
    command.push_back("--");
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

int run_with_keys(const std::vector<std::string>& command, const fs::path& keys,
                  const fs::path& errors) {
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(keys.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) {
            ::_exit(127);
        }
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::alarm(WATCHDOG_SECONDS);  // kept across exec: ends a stuck run
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<Screen> read_snapshots(const fs::path& directory) {
    std::vector<Screen> screens;
    for (int n = 1;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.txt", n);
        const fs::path snapshot = directory / name;
        if (!fs::exists(snapshot)) {
            break;
        }
        screens.push_back(parse_screen(read_host_file(snapshot)));
        screens.back().cells = read_host_file(fs::path(snapshot).replace_extension(".cells"));
    }
    return screens;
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

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

long long modification_seconds(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return -1;
    }
    return static_cast<long long>(status.st_mtime);
}

std::string extended_key(unsigned char scan_code) {
    return std::string(1, '\0') + static_cast<char>(scan_code);
}

void expect_rows(const Screen& screen, int first_row, const std::vector<std::string>& rows) {
    ASSERT_EQ(screen.rows.size(), static_cast<size_t>(SCREEN_ROWS)) << screen.text();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(screen.row(first_row + static_cast<int>(i)), rows[i])
            << "row " << first_row + i << " of\n"
            << screen.text();
    }
}

}  // namespace scenario
