// The terminal renderer's flush: draws what changed since the terminal last
// showed the screen, from the shadow SystemState::terminal_shows of what it
// displays, which travels with the machine state; several processes draw on
// the same terminal one after another.
//
// Choices:
//  - A repaint (a new size, a window that moves) starts by clearing the
//    terminal: a resize may have re-wrapped or scrolled what it showed.
//  - On a terminal that scrolls when its bottom-right cell is written (auto
//    margins without the "eat newline" glitch), that cell is left undrawn.
//  - Output is drawn before every wait (keyboard.cpp, process.cpp) and, while
//    a program writes without waiting, once changes have waited
//    TERMINAL_FLUSH_INTERVAL_MS.
//  - Each flush goes out in one write, which the terminal takes in whole:
//    the cursor is not hidden while it moves (two more sequences per flush
//    that show nothing), and it is left visible as DOS's is.
#include <algorithm>
#include <ctime>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_internal.h"

namespace host {

namespace terminal_internal {

namespace {

// The screen has changed since the last flush, first at g_pending_since.
bool g_output_pending = false;
timespec g_pending_since{};

// Where the terminal's cursor is, as a line and column of the terminal; -1
// when not known.
struct TerminalCursor {
    int line = -1;
    int column = -1;
};

// The bytes of the shortest cursor move to (line, column) from `from`.
size_t move_bytes(int line, int from, int column) {
    const size_t before = output().size();
    move_from(line, from, line, column);
    const size_t bytes = output().size() - before;
    output().resize(before);
    return bytes;
}

// Moves the cursor along its line from column `from` to `to` by drawing
// again the cells between, which the terminal already shows, when that is
// shorter than a cursor move and they all have the attribute in force.
bool redraw_gap(const std::array<Cell, SCREEN_COLUMNS>& cells, int line, int from, int to) {
    if (attribute_in_force() < 0) {
        return false;
    }
    const size_t limit = move_bytes(line, from, to);
    const size_t before = output().size();
    for (int column = from; column < to; ++column) {
        if (cells[size_t(column)].attribute != attribute_in_force()) {
            output().resize(before);
            return false;
        }
        append_cp437_as_utf8(output(), cells[size_t(column)].character);
        if (output().size() - before >= limit) {
            output().resize(before);
            return false;
        }
    }
    return true;
}

// Starts a repaint from a cleared terminal: whatever it shows, in any
// column and row, goes, including what it re-wrapped or scrolled on a
// resize. Where erased cells look like the screen's blanks, the shadow
// becomes blank and only the rest is drawn; else every cell is. Gives
// whether every cell must still be drawn.
bool clear_for_repaint(ScreenState& shown, TerminalCursor& at) {
    if (caps().clear.empty()) {
        attribute_in_force() = -1;
        return true;
    }
    const bool erases_blank = erased_cells_look_blank();
    if (erases_blank) {
        emit_attribute(DEFAULT_ATTRIBUTE);
    } else {
        emit(caps().sgr0);
        attribute_in_force() = -1;
    }
    emit(caps().clear);
    at = TerminalCursor{0, 0};
    if (!erases_blank) {
        return true;
    }
    for (auto& row : shown.cells) {
        row.fill(Cell{});
    }
    return false;
}

// The last flush left the cursor where the shadow records it, unless a
// repaint makes that moot.
TerminalCursor cursor_left_by_the_last_flush(const ScreenState& shown, const Frame& frame) {
    TerminalCursor at;
    if (!frame.repaint && shown.cursor_row < SCREEN_ROWS && shown.cursor_column < SCREEN_COLUMNS) {
        at.line = shown.cursor_row - frame.top;
        at.column = std::min<int>(shown.cursor_column, frame.visible_columns - 1);
        if (at.line < 0 || at.line >= frame.visible_rows) {
            at = TerminalCursor{};
        }
    }
    return at;
}

// Brings the cursor to a cell of the line cells: nothing when it is there,
// the cells between drawn again when that is shorter, else a move.
void go_to(const std::array<Cell, SCREEN_COLUMNS>& cells, int line, int column,
           const TerminalCursor& at) {
    if ((at.line != line || at.column != column) &&
        (at.line != line || at.column < 0 || at.column > column ||
         !redraw_gap(cells, line, at.column, column))) {
        move_from(at.line, at.column, line, column);
    }
}

// The rest of the line blank from column on, the cursor there: one erase
// instead of the blanks, when that is shorter than the blanks that changed.
// True when it was erased (the shadow's cells made blank too).
bool erase_line_end(const std::array<Cell, SCREEN_COLUMNS>& cells,
                    std::array<Cell, SCREEN_COLUMNS>& shown, int column, int visible_columns) {
    if (!is_default_blank(cells[column]) || caps().el.empty() || !erased_cells_look_blank()) {
        return false;
    }
    int end = column;
    int changed = 0;
    while (end < visible_columns && is_default_blank(cells[end])) {
        changed += end == column || !is_default_blank(shown[end]) ? 1 : 0;
        ++end;
    }
    if (end != visible_columns || changed <= int(caps().el.size())) {
        return false;
    }
    if (attribute_in_force() != DEFAULT_ATTRIBUTE) {
        emit_attribute(DEFAULT_ATTRIBUTE);
    }
    emit(caps().el);
    for (int erased = column; erased < visible_columns; ++erased) {
        shown[erased] = Cell{};
    }
    return true;
}

// The rest of the terminal blank from (line, column) on, the cursor there:
// one erase below instead of the lines' own, when the blanks that changed
// are on more than this line (a single line is erase_line_end's). True when
// it was erased (the shadow's cells made blank too); the frame is then done.
bool erase_below(const Frame& frame, int line, int column, ScreenState& shown) {
    if (caps().ed.empty() || !erased_cells_look_blank() || line < frame.blank_line ||
        (line == frame.blank_line && column < frame.blank_column)) {
        return false;
    }
    bool below = false;
    for (int other = line + 1; other < frame.visible_rows && !below; ++other) {
        const auto& cells = shown.cells[frame.top + other];
        below = std::any_of(cells.begin(), cells.begin() + frame.visible_columns,
                            [](const Cell& cell) { return !is_default_blank(cell); });
    }
    if (!below) {
        return false;
    }
    if (attribute_in_force() != DEFAULT_ATTRIBUTE) {
        emit_attribute(DEFAULT_ATTRIBUTE);
    }
    emit(caps().ed);
    for (int erased = line; erased < frame.visible_rows; ++erased) {
        auto& cells = shown.cells[frame.top + erased];
        std::fill(cells.begin() + (erased == line ? column : 0),
                  cells.begin() + frame.visible_columns, Cell{});
    }
    return true;
}

// Draws the cells of one terminal line that look different from what the
// terminal shows (every cell on a repaint), and brings the shadow up to
// date. Gives true when it drew anything; erased_below is set when the
// rest of the terminal was erased, which ends the frame's drawing.
bool draw_line(const Frame& frame, int line, const ScreenState& screen, ScreenState& shown,
               TerminalCursor& at, bool& erased_below) {
    const auto& cells = screen.cells[frame.top + line];
    auto& shown_cells = shown.cells[frame.top + line];
    bool drew = false;
    for (int column = 0; column < frame.visible_columns; ++column) {
        const Cell& cell = cells[column];
        Cell& old = shown_cells[column];
        if (!frame.repaint && looks_alike(cell, old)) {
            old = cell;
            continue;
        }
        old = cell;
        if (caps().scrolls_at_last_cell && line == terminal_rows() - 1 &&
            column == terminal_columns() - 1) {
            continue;
        }
        go_to(cells, line, column, at);
        drew = true;
        if (erase_below(frame, line, column, shown)) {
            at = TerminalCursor{line, column};
            erased_below = true;
            break;
        }
        if (erase_line_end(cells, shown_cells, column, frame.visible_columns)) {
            at = TerminalCursor{line, column};
            break;
        }
        if (attribute_in_force() != cell.attribute) {
            emit_attribute(cell.attribute);
        }
        append_cp437_as_utf8(output(), cell.character);
        at.line = line;
        at.column = column + 1 < terminal_columns() ? column + 1 : -1;
    }
    return drew;
}

// Leaves the terminal's cursor as placement asks, and records in the shadow
// where it is.
void place_cursor(CursorPlacement placement, const Frame& frame, const ScreenState& screen,
                  ScreenState& shown, const TerminalCursor& at, bool drew) {
    if (placement == CursorPlacement::AT_THE_CURSOR) {
        const int cursor_line = screen.cursor_row - frame.top;
        const int cursor_column = std::min<int>(screen.cursor_column, frame.visible_columns - 1);
        if (drew || frame.repaint || shown.cursor_row != screen.cursor_row ||
            shown.cursor_column != screen.cursor_column) {
            if (at.line != cursor_line || at.column != cursor_column) {
                move_from(at.line, at.column, cursor_line, cursor_column);
            }
        }
        shown.cursor_row = screen.cursor_row;
        shown.cursor_column = screen.cursor_column;
    } else if (at.line >= 0 && at.column >= 0) {
        shown.cursor_row = uint8_t(frame.top + at.line);
        shown.cursor_column = uint8_t(at.column);
    } else {
        shown.cursor_row = shown.cursor_column = 0xFF;  // not known: the next flush moves
    }
}

bool rows_look_alike(const std::array<Cell, SCREEN_COLUMNS>& a,
                     const std::array<Cell, SCREEN_COLUMNS>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), looks_alike);
}

bool row_is_blank(const std::array<Cell, SCREEN_COLUMNS>& row) {
    return std::all_of(row.begin(), row.end(), is_default_blank);
}

// The rows of text the terminal already shows, if it scrolls up by `rows`
// lines first (0: as it is).
int rows_kept_by_scrolling(const ScreenState& screen, const ScreenState& shown, int rows) {
    int kept = 0;
    for (int row = 0; row + rows < SCREEN_ROWS; ++row) {
        const auto& cells = screen.cells[row];
        kept += !row_is_blank(cells) && rows_look_alike(cells, shown.cells[row + rows]) ? 1 : 0;
    }
    return kept;
}

// The screen scrolled since the terminal last showed it (text written on its
// last row, a program's output running on): the terminal scrolls by as many
// lines, which keeps more of its text than drawing in place would, and only
// the lines that come in are drawn. Only where the terminal shows the whole
// screen, and its lines that come in from below are blank: nothing is ever
// drawn there.
void scroll_like_the_screen(const Frame& frame, const ScreenState& screen, ScreenState& shown) {
    if (frame.repaint || frame.top != 0 || frame.visible_rows != SCREEN_ROWS ||
        caps().indn.empty()) {
        return;
    }
    int best = 0;
    int best_kept = rows_kept_by_scrolling(screen, shown, 0);
    for (int rows = 1; rows < SCREEN_ROWS; ++rows) {
        const int kept = rows_kept_by_scrolling(screen, shown, rows);
        if (kept > best_kept) {
            best = rows;
            best_kept = kept;
        }
    }
    if (best == 0) {
        return;
    }
    const bool erases_blank = erased_cells_look_blank();
    if (erases_blank && attribute_in_force() != DEFAULT_ATTRIBUTE) {
        emit_attribute(DEFAULT_ATTRIBUTE);  // the lines that come in take its background
    }
    scroll_up(best);
    std::move(shown.cells.begin() + best, shown.cells.end(), shown.cells.begin());
    for (int row = SCREEN_ROWS - best; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            // Lines that do not look like the screen's blanks are drawn whole.
            const Cell& cell = screen.cells[size_t(row)][size_t(column)];
            shown.cells[size_t(row)][size_t(column)] =
                erases_blank ? Cell{} : Cell{uint8_t(cell.character ^ 0xFF), cell.attribute};
        }
    }
}

}  // namespace

void flush(CursorPlacement placement) {
    if (!launcher_settings().terminal_active) {
        return;
    }
    terminal_prepare();
    g_output_pending = false;
    const ScreenState& screen = system_state().screen;
    ScreenState& shown = system_state().terminal_shows;
    Frame frame = frame_for(screen);
    output().clear();
    TerminalCursor at = cursor_left_by_the_last_flush(shown, frame);
    bool drew = false;
    if (frame.repaint) {
        frame.repaint = clear_for_repaint(shown, at);
        drew = true;
    }
    scroll_like_the_screen(frame, screen, shown);
    bool erased_below = false;
    for (int line = 0; line < frame.visible_rows && !erased_below; ++line) {
        drew = draw_line(frame, line, screen, shown, at, erased_below) || drew;
    }
    shown.video_mode = screen.video_mode;
    place_cursor(placement, frame, screen, shown, at, drew);
    if (!output().empty()) {
        send_output();
    }
}

}  // namespace terminal_internal

using namespace terminal_internal;

void terminal_flush() {
    flush(CursorPlacement::AT_THE_CURSOR);
}

void terminal_flush_for_the_parent() {
    flush(CursorPlacement::WHERE_DRAWING_ENDED);
}

void terminal_output_tick() {
    if (!launcher_settings().terminal_active) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (!g_output_pending) {
        g_output_pending = true;
        g_pending_since = now;
        return;
    }
    const long waited_ms = (now.tv_sec - g_pending_since.tv_sec) * 1000 +
                           (now.tv_nsec - g_pending_since.tv_nsec) / 1000000;
    if (waited_ms >= TERMINAL_FLUSH_INTERVAL_MS) {
        terminal_flush();
    }
}

void terminal_forget_what_it_shows() {
    SystemState& state = system_state();
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const Cell& cell = state.screen.cells[size_t(r)][size_t(c)];
            Cell& shown = state.terminal_shows.cells[size_t(r)][size_t(c)];
            shown.character = uint8_t(cell.character ^ 0xFF);
            shown.attribute = uint8_t(cell.attribute ^ 0xFF);
        }
    }
    state.terminal_shows.cursor_row = 0xFF;
    state.terminal_shows.cursor_column = 0xFF;
    state.terminal_shows.video_mode = 0xFF;
    state.terminal_view = TerminalView{0, 0, 0};  // nor is the window it shows
}

void terminal_forget_attribute() {
    attribute_in_force() = -1;
}

void terminal_bell() {
    ++system_state().bells_since_snapshot;
    if (!launcher_settings().terminal_active) {
        return;
    }
    terminal_flush();
    terminal_prepare();
    output().clear();
    emit(caps().bel.empty() ? std::string("\a") : caps().bel);
    send_output();
}

}  // namespace host
