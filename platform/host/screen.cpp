// INT 10h video services on the virtual 80x25 text screen. Only page 0
// exists: every page argument is taken as page 0, as on a single-page
// adapter. The screen lives in the system state; the terminal renderer draws
// it from there.
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/services.h"

namespace {

host::ScreenState& screen() {
    return host::system_state().screen;
}

// Moves every row up by one and blanks the bottom row (attribute 07h), as
// the BIOS scrolls in teletype mode.
void scroll_up() {
    auto& cells = screen().cells;
    for (int row = 1; row < host::SCREEN_ROWS; ++row) {
        cells[row - 1] = cells[row];
    }
    cells[host::SCREEN_ROWS - 1].fill(host::Cell{});
}

// The teletype's line feed: the next row, scrolling at the bottom.
void line_feed() {
    auto& s = screen();
    if (s.cursor_row + 1 >= host::SCREEN_ROWS) {
        s.cursor_row = host::SCREEN_ROWS - 1;
        scroll_up();
    } else {
        ++s.cursor_row;
    }
}

// Keeps a cursor left outside the screen (an out-of-range set_cursor) from
// indexing past the cell array.
void clamp_cursor() {
    auto& s = screen();
    if (s.cursor_row >= host::SCREEN_ROWS) {
        s.cursor_row = host::SCREEN_ROWS - 1;
    }
    if (s.cursor_column >= host::SCREEN_COLUMNS) {
        s.cursor_column = host::SCREEN_COLUMNS - 1;
    }
}

}  // namespace

namespace bios {

void set_video_mode(uint8_t mode) {
    auto& s = screen();
    for (auto& row : s.cells) {
        row.fill(host::Cell{});
    }
    s.cursor_row = 0;
    s.cursor_column = 0;
    s.video_mode = mode;
    host::terminal_output_tick();
}

// A position outside the screen is clipped to its last row or column: the
// shared screen has no cells beyond it, so the cursor never points there.
void set_cursor(uint8_t /*page*/, uint8_t row, uint8_t column) {
    auto& s = screen();
    s.cursor_row = row;
    s.cursor_column = column;
    clamp_cursor();
}

uint16_t get_cursor(uint8_t /*page*/) {
    const auto& s = screen();
    return static_cast<uint16_t>((s.cursor_row << 8) | s.cursor_column);
}

uint16_t read_char_attribute(uint8_t /*page*/) {
    auto& s = screen();
    clamp_cursor();
    const host::Cell& cell = s.cells[s.cursor_row][s.cursor_column];
    return static_cast<uint16_t>(cell.attribute << 8 | cell.character);
}

void write_char_attribute(uint8_t character, uint8_t /*page*/, uint8_t attribute, uint16_t count) {
    auto& s = screen();
    clamp_cursor();
    int position = s.cursor_row * host::SCREEN_COLUMNS + s.cursor_column;
    constexpr int END = host::SCREEN_ROWS * host::SCREEN_COLUMNS;
    for (uint16_t i = 0; i < count && position < END; ++i, ++position) {
        auto& cell = s.cells[position / host::SCREEN_COLUMNS][position % host::SCREEN_COLUMNS];
        cell.character = character;
        cell.attribute = attribute;
    }
    host::terminal_output_tick();
}

void teletype(uint8_t character, uint8_t /*page*/) {
    auto& s = screen();
    clamp_cursor();
    switch (character) {
    case '\r':
        s.cursor_column = 0;
        break;
    case '\n':
        line_feed();
        break;
    case '\b':
        if (s.cursor_column > 0) {
            --s.cursor_column;
        }
        break;
    case '\a':
        host::terminal_bell();
        return;
    default:
        s.cells[s.cursor_row][s.cursor_column].character = character;
        if (++s.cursor_column >= host::SCREEN_COLUMNS) {
            s.cursor_column = 0;
            line_feed();
        }
        break;
    }
    host::terminal_output_tick();
}

VideoMode get_video_mode() {
    return VideoMode{screen().video_mode, static_cast<uint8_t>(host::SCREEN_COLUMNS), 0};
}

}  // namespace bios
