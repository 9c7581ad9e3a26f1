// Screen snapshots for --screens: at every keyboard read (and when the
// launcher ends), the text screen as a person would read it, one file per
// snapshot: NNN.txt holding 25 lines of UTF-8 (code page 437 glyphs, trailing
// blanks removed) and a last line "cursor R,C" with the 1-based position.
#include <cstdio>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/machine.h"

namespace host {

namespace {

std::string screen_snapshot_text(const ScreenState& screen) {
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
    return text;
}

}  // namespace

void take_screen_snapshot() {
    auto& state = system_state();
    if (state.screens_directory.empty()) {
        return;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%03u.txt", unsigned(++state.screens_taken));
    const std::string path = state.screens_directory + "/" + name;
    const std::string text = screen_snapshot_text(state.screen);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    } else {
        std::fprintf(stderr, "cannot write the screen snapshot %s\n", path.c_str());
    }
}

}  // namespace host
