// The screen snapshots dosrun writes with --screens: NNN.txt (25 rows of
// UTF-8, a line "cursor R,C", a line "bells N") and NNN.cells (the 4000 bytes
// of the text memory), one pair at each keyboard read and one at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;

// One screen snapshot: 25 rows of UTF-8, trailing blanks removed, the
// 1-based cursor position, the bells rung since the snapshot before, and the
// raw cells (character and attribute of each, row by row).
struct Screen {
    std::vector<std::string> rows;
    int cursor_row = 0;
    int cursor_column = 0;
    int bells = -1;     // -1 when the snapshot has no bells line
    std::string cells;  // 4000 bytes, empty when the cells file is missing

    // The code page 437 character and the attribute of a cell, 1-based; -1
    // outside the screen or without cells.
    int character(int row, int column) const;
    int attribute(int row, int column) const;

    // Row n, 1-based ("" past the end).
    const std::string& row(int n) const;
    // The first 1-based row that holds text, 0 when none does.
    int find(std::string_view text) const;
    bool contains(std::string_view text) const { return find(text) != 0; }
    // True when every row is empty.
    bool blank() const;
    // The rows joined by line feeds, for failure messages.
    std::string text() const;
};

// The snapshots 001.txt, 002.txt, ... of a --screens directory, in order,
// each with its cells file (001.cells, ...); none when there is no directory.
std::vector<Screen> read_snapshots(const std::filesystem::path& directory);

// The newest snapshot of a --screens directory; a Screen without rows when
// there is none.
Screen last_snapshot(const std::filesystem::path& directory);

// The rows of the screens joined, each headed by its number, for failure
// messages.
std::string screens_text(const std::vector<Screen>& screens);

}  // namespace harness
