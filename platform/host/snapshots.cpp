// Screen snapshots for --screens: at every keyboard read (and when the
// launcher ends), the text screen as a person would read it and as the video
// memory holds it, two files per snapshot:
//   NNN.txt    25 lines of UTF-8 (code page 437 glyphs, trailing blanks
//              removed), a line "cursor R,C" with the 1-based position and a
//              line "bells N": the bells rung since the snapshot before
//   NNN.cells  4000 bytes: character and attribute of each cell, row by row
// The text cannot tell character 255 or 0 from a blank, nor one attribute
// from another; the cells can.
#include <cstdio>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/snapshots.h"
#include "platform/host/system_state.h"

namespace host {

namespace {

std::string screen_snapshot_text(const ScreenState& screen, uint32_t bells) {
    std::string text;
    for (const auto& row : screen.cells) {
        std::string line;
        for (const Cell& cell : row) {
            append_cp437_as_utf8(line, cell.character);
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line;
        text += '\n';
    }
    text += "cursor " + std::to_string(screen.cursor_row + 1) + "," +
            std::to_string(screen.cursor_column + 1) + "\n";
    text += "bells " + std::to_string(bells) + "\n";
    return text;
}

std::string screen_cells(const ScreenState& screen) {
    std::string cells;
    cells.reserve(SCREEN_ROWS * SCREEN_COLUMNS * 2);
    for (const auto& row : screen.cells) {
        for (const Cell& cell : row) {
            cells += char(cell.character);
            cells += char(cell.attribute);
        }
    }
    return cells;
}

void write_snapshot_file(const std::string& path, const std::string& bytes) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) == 0 && written) {
            return;
        }
    }
    std::fprintf(stderr, "cannot write the screen snapshot %s\n", path.c_str());
}

}  // namespace

void take_screen_snapshot() {
    const std::string& directory = launcher_settings().screens_directory;
    if (directory.empty()) {
        return;
    }
    auto& state = system_state();
    char name[16];
    std::snprintf(name, sizeof name, "%03u", unsigned(++state.screens_taken));
    const std::string path = directory + "/" + name;
    write_snapshot_file(path + ".txt",
                        screen_snapshot_text(state.screen, state.bells_since_snapshot));
    write_snapshot_file(path + ".cells", screen_cells(state.screen));
    state.bells_since_snapshot = 0;
}

}  // namespace host
