#include "tests/harness/snapshots.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tests/harness/host_files.h"

namespace harness {

namespace {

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

// The offset of a cell's character in Screen::cells, or -1.
int cell_offset(const Screen& screen, int row, int column) {
    if (screen.cells.size() != size_t(SCREEN_ROWS * SCREEN_COLUMNS * 2) || row < 1 ||
        row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
        return -1;
    }
    return ((row - 1) * SCREEN_COLUMNS + (column - 1)) * 2;
}

}  // namespace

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

std::vector<Screen> read_snapshots(const std::filesystem::path& directory) {
    std::vector<Screen> screens;
    for (int n = 1;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.txt", n);
        const std::filesystem::path snapshot = directory / name;
        if (!std::filesystem::exists(snapshot)) {
            break;
        }
        screens.push_back(parse_screen(read_host_file(snapshot)));
        screens.back().cells =
            read_host_file(std::filesystem::path(snapshot).replace_extension(".cells"));
    }
    return screens;
}

Screen last_snapshot(const std::filesystem::path& directory) {
    std::vector<Screen> screens = read_snapshots(directory);
    return screens.empty() ? Screen{} : screens.back();
}

std::string screens_text(const std::vector<Screen>& screens) {
    std::string text;
    for (size_t i = 0; i < screens.size(); ++i) {
        text += "--- snapshot " + std::to_string(i + 1) + "\n" + screens[i].text() + "\n";
    }
    return text;
}

}  // namespace harness
