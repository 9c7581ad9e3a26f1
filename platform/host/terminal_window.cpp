// The terminal renderer's window: the terminal's size, and which part of the
// 80x25 screen one flush draws on it.
//
// A terminal smaller than 80x25 shows a window of the screen's rows that
// follows the cursor: the window moves only as far as needed to keep the
// cursor's row in view, and rises over blank rows below the text. Columns
// beyond the terminal's width are cut off. The window and the size it was
// drawn for travel with the machine state, as the shadow does.
#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_internal.h"

namespace host {

namespace terminal_internal {

namespace {

// The terminal's size as last read.
int g_rows_read = SCREEN_ROWS;
int g_columns_read = SCREEN_COLUMNS;

}  // namespace

int terminal_rows() {
    return g_rows_read;
}

int terminal_columns() {
    return g_columns_read;
}

// with the machine state too: a child draws on the window its parent left,
// and the parent goes on with the one the child left.
TerminalView& view() {
    return system_state().terminal_view;
}

void read_size() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        g_rows_read = size.ws_row;
        g_columns_read = size.ws_col;
    } else {
        g_rows_read = SCREEN_ROWS;
        g_columns_read = SCREEN_COLUMNS;
    }
}

// The last row of the screen that shows anything, -1 when none does.
int last_text_row(const ScreenState& screen) {
    int last = -1;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (const Cell& cell : screen.cells[row]) {
            if (!is_blank(cell.character)) {
                last = row;
                break;
            }
        }
    }
    return last;
}

// The terminal line just below the last line that shows anything, where the
// shell's prompt may follow the program's last screen. Rows outside the
// window do not count: the terminal does not show them.
int line_after_last_text(const ScreenState& screen) {
    const int window_end = view().top + std::min(terminal_rows(), SCREEN_ROWS);
    return std::min(last_text_row(screen) + 1, window_end) - view().top;
}

// Reads the terminal's size and decides what to draw: a size other than
// the one last drawn for (a resize, or nothing drawn yet) and a window that
// moves draw everything.
Frame frame_for(const ScreenState& screen) {
    TerminalView& drawn = view();
    read_size();
    clear_resize_pending();
    Frame frame;
    frame.repaint = terminal_rows() != drawn.height || terminal_columns() != drawn.width;
    frame.visible_rows = std::min(terminal_rows(), SCREEN_ROWS);
    frame.visible_columns = std::min(terminal_columns(), SCREEN_COLUMNS);
    frame.top = terminal_window_top(drawn.top, screen.cursor_row, last_text_row(screen),
                                    frame.visible_rows);
    frame.repaint = frame.repaint || frame.top != drawn.top;
    drawn =
        TerminalView{uint16_t(terminal_rows()), uint16_t(terminal_columns()), uint8_t(frame.top)};
    frame.blank_line = frame.visible_rows;
    frame.blank_column = 0;
    for (int line = frame.visible_rows - 1; line >= 0; --line) {
        const auto& cells = screen.cells[frame.top + line];
        int column = frame.visible_columns;
        while (column > 0 && is_default_blank(cells[column - 1])) {
            --column;
        }
        frame.blank_line = line;
        frame.blank_column = column;
        if (column > 0) {
            break;
        }
    }
    return frame;
}

}  // namespace terminal_internal

int terminal_window_top(int previous_top, int cursor_row, int last_text_row, int rows) {
    if (rows >= SCREEN_ROWS) {
        return 0;
    }
    int top = previous_top;
    if (cursor_row < top) {
        top = cursor_row;
    } else if (cursor_row >= top + rows) {
        top = cursor_row - rows + 1;
    }
    // Blank rows at the bottom of the window while text above it is hidden
    // (a screen cleared and written anew): up as far as the cursor allows.
    top = std::min(top, std::max(last_text_row, cursor_row) - rows + 1);
    return std::clamp(top, 0, SCREEN_ROWS - rows);
}

}  // namespace host
