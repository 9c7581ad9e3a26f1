// What the terminal renderer's files share (terminal_output.cpp,
// terminal_window.cpp, terminal_diff.cpp, terminal_session.cpp): the
// capabilities in use, the bytes of the flush being built, the frame one
// flush draws and the moves and erases its drawing is made of.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/system_state.h"

namespace host::terminal_internal {

// terminal_output.cpp: the capabilities, the flush's bytes, cursor moves
// and colours.

// What the renderer needs of the terminal, as terminfo describes it. Empty
// strings are capabilities the terminal lacks.
struct Capabilities {
    bool from_terminfo = false;  // else the plain ANSI forms below
    std::string cup, sgr0, setaf, setab, bold, rev, smkx, rmkx, clear, bel, el, ed, indn;
    // Relative moves: carriage return, down, right and to a column.
    std::string cr, cud, cuf, hpa;
    int colours = 8;
    bool scrolls_at_last_cell = false;
    // Erasing (clear, el) fills with the background in force (bce), so an
    // erased cell looks like a drawn blank of that colour.
    bool erases_in_colour = false;
};

// The description in use, loaded by terminal_prepare.
Capabilities& caps();
// The bytes of one flush; kept to reuse its storage.
std::string& output();
// The attribute the terminal draws in, -1 when not known. It travels with
// the machine state, so that a child goes on in the colours its parent left.
int16_t& attribute_in_force();

// A terminfo string capability without its padding; empty when the
// terminal lacks it.
std::string capability(const char* name);
// The capabilities as plain ANSI sequences, for a terminal terminfo does
// not describe.
void use_ansi_forms();
void emit(const std::string& cap);
void move_to(int row, int column);
// Moves the cursor from (from_line, from_column), -1 when not known, to
// (line, column) the shortest way there is.
void move_from(int from_line, int from_column, int line, int column);
// Scrolls the whole terminal up by `rows` lines; the cursor stays.
void scroll_up(int rows);
void emit_attribute(uint8_t attribute);
// Writes the flush's bytes to the terminal in one write.
void send_output();

bool is_blank(uint8_t character);
// Erasing leaves cells that look exactly like drawn blanks of the default
// attribute.
bool erased_cells_look_blank();
// Two cells the terminal shows alike: the same glyph in the same attribute.
bool looks_alike(const Cell& a, const Cell& b);
bool is_default_blank(const Cell& cell);

// terminal_window.cpp: the terminal's size and the window of the screen it
// shows.

// The size the terminal was drawn for and the window it shows; they travel
// with the machine state.
TerminalView& view();
// Reads the terminal's size; the two below give it as last read.
void read_size();
int terminal_rows();
int terminal_columns();
// The last row of the screen that shows anything, -1 when none does.
int last_text_row(const ScreenState& screen);
// The terminal line just below the last line that shows anything.
int line_after_last_text(const ScreenState& screen);

// What one flush draws: the rows and columns of the screen that the
// terminal shows, from row top, and whether every cell of them is drawn
// whatever the shadow says. (term.h takes the plain words columns and lines
// for macros.)
struct Frame {
    int top = 0;
    int visible_rows = SCREEN_ROWS;
    int visible_columns = SCREEN_COLUMNS;
    bool repaint = false;
    // From this line and column on, every visible cell of the screen is a
    // blank of the default attribute.
    int blank_line = 0;
    int blank_column = 0;
};

// Reads the terminal's size and decides what to draw.
Frame frame_for(const ScreenState& screen);

// terminal_session.cpp: the raw-mode session and SIGWINCH.

// The resize SIGWINCH reported is being drawn.
void clear_resize_pending();

// terminal_diff.cpp: the flush.

// Where a flush leaves the terminal's cursor: at the screen's cursor, or
// where its drawing ended when someone else draws next (the shadow then
// records that place).
enum class CursorPlacement { AT_THE_CURSOR, WHERE_DRAWING_ENDED };
void flush(CursorPlacement placement);

}  // namespace host::terminal_internal
