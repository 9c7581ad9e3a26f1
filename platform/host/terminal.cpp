// The terminal renderer: draws the virtual 80x25 screen on the real terminal
// through terminfo's low level (setupterm, tigetstr, tiparm into a buffer,
// one write per flush). Full curses is not used: several processes
// draw on the same terminal one after another, each from the shadow copy
// SystemState::terminal_shows of what the terminal displays, which travels
// with the machine state.
//
// Choices:
//  - Attributes are CGA colours shown as the terminal's 16 colours (setaf
//    8-15 for the bright ones) or, with 8 colours, as bold for bright. The
//    blink bit is ignored. Attribute 07h is drawn as explicit light grey on
//    black, so the screen looks the same whatever the terminal's own colours.
//  - Code page 437 is written as UTF-8; the terminal is expected to be UTF-8.
//  - A terminal smaller than 80x25 shows a window of the screen's rows that
//    follows the cursor: the window moves only as far as needed to keep the
//    cursor's row in view, and rises over blank rows below the text. Columns
//    beyond the terminal's width are cut off. The window and the size it was
//    drawn for travel with the machine state, as the shadow does.
//  - A repaint (a new size, a window that moves) starts by clearing the
//    terminal: a resize may have re-wrapped or scrolled what it showed.
//  - On a terminal that scrolls when its bottom-right cell is written (auto
//    margins without the "eat newline" glitch), that cell is left undrawn.
//  - The size is read again at every flush; SIGWINCH only makes a keyboard
//    that is waiting redraw at once.
//  - Padding ($<..> in terminfo) is dropped: it is for real serial lines,
//    and a pseudo-terminal would show the NUL bytes tputs pads with.
//  - Output is drawn before every wait (keyboard.cpp, process.cpp) and, while
//    a program writes without waiting, once changes have waited
//    TERMINAL_FLUSH_INTERVAL_MS.
//  - Each flush goes out in one write, which the terminal takes in whole:
//    the cursor is not hidden while it moves (two more sequences per flush
//    that show nothing), and it is left visible as DOS's is.
#include "platform/host/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/child_process.h"
#include "platform/host/cp437.h"
#include "platform/host/full_write.h"
#include "platform/host/system_state.h"

namespace host {

namespace {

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

Capabilities caps;
// The description in use, and the terminal type it was loaded for: the
// type the machine state names may arrive after the first use.
bool prepared = false;
std::string prepared_type;
// This process put the terminal in raw mode and must give it back.
bool opened_here = false;
termios saved_modes{};
// Set by the SIGWINCH handler.
volatile sig_atomic_t resized = 0;
// The terminal's size as last read.
int terminal_rows = SCREEN_ROWS;
int terminal_columns = SCREEN_COLUMNS;
// The screen has changed since the last flush, first at pending_since.
bool output_pending = false;
timespec pending_since{};
// The bytes of one flush; kept to reuse its storage.
std::string output;
// The attribute the terminal draws in, -1 when not known. It travels with
// the machine state, so that a child goes on in the colours its parent left.
int16_t& attribute_in_force() {
    return system_state().terminal_attribute;
}
// The size the terminal was drawn for and the window it shows. They travel
// with the machine state too: a child draws on the window its parent left,
// and the parent goes on with the one the child left.
TerminalView& view() {
    return system_state().terminal_view;
}

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return without_padding(value);
}

void use_ansi_forms() {
    caps = Capabilities{};
    caps.cup = "\x1B[H";  // only tested for presence: move_to and emit_*ground build the forms
    caps.sgr0 = "\x1B[0m";
    caps.setaf = "\x1B[39m";
    caps.setab = "\x1B[49m";
    caps.bold = "\x1B[1m";
    caps.rev = "\x1B[7m";
    caps.clear = "\x1B[H\x1B[2J";
    caps.el = "\x1B[K";
    caps.ed = "\x1B[J";
    caps.indn = "\x1B[S";  // only tested for presence: scroll_up builds the form
    caps.cr = "\r";
    caps.cud = "\x1B[B";  // these three too: relative_move builds their forms
    caps.cuf = "\x1B[C";
    caps.hpa = "\x1B[G";
    caps.bel = "\a";
    caps.colours = 16;
}

void emit(const std::string& cap) {
    output += cap;
}

// A capability with parameters, through terminfo; the fallback forms are
// built here.
void emit_parameters(const std::string& cap, int p1, int p2) {
    if (cap.empty()) {
        return;
    }
    if (const char* text = tiparm(cap.c_str(), p1, p2)) {
        output += text;
    }
}

void move_to(int row, int column) {
    if (caps.from_terminfo) {
        emit_parameters(caps.cup, row, column);
    } else {
        output += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
}

// A relative move with a count (cud, cuf) or a column (hpa, counted from 0).
void relative_move(const std::string& cap, char final_byte, int count) {
    if (cap.empty()) {
        return;
    }
    if (caps.from_terminfo) {
        emit_parameters(cap, count, 0);
    } else {
        output += "\x1B[" + std::to_string(final_byte == 'G' ? count + 1 : count) + final_byte;
    }
}

// Moves along a line from column `from` to `to`; false when the terminal
// has no way but a full move.
bool move_along(int from, int to) {
    if (to == from) {
        return true;
    }
    if (to == 0 && !caps.cr.empty()) {
        output += caps.cr;
        return true;
    }
    // The shorter of a move right by a count and a move to the column.
    const size_t before = output.size();
    if (to > from && !caps.cuf.empty()) {
        relative_move(caps.cuf, 'C', to - from);
        const size_t right = output.size() - before;
        std::string by_count = output.substr(before);
        output.resize(before);
        relative_move(caps.hpa, 'G', to);
        if (output.size() == before || output.size() - before > right) {
            output.resize(before);
            output += by_count;
        }
        return true;
    }
    relative_move(caps.hpa, 'G', to);
    return output.size() != before;
}

// Moves the cursor from (from_line, from_column), -1 when not known, to
// (line, column) the shortest way there is: a full move, along the line, or
// down first (a carriage return and a line feed to the next line's start;
// the terminal may turn a line feed into both, which ends there too).
void move_from(int from_line, int from_column, int line, int column) {
    const size_t before = output.size();
    move_to(line, column);
    std::string best = output.substr(before);
    output.resize(before);
    if (from_line < 0 || from_column < 0 || line < from_line) {
        output += best;
        return;
    }
    const auto consider = [&](auto&& way) {
        if (way()) {
            if (output.size() - before < best.size()) {
                best = output.substr(before);
            }
        }
        output.resize(before);
    };
    if (line == from_line) {
        consider([&] { return move_along(from_column, column); });
    } else if (!caps.cr.empty()) {
        consider([&] {
            output += caps.cr;
            if (line == from_line + 1) {
                output += "\n";
            } else if (caps.cud.empty()) {
                return false;
            } else {
                relative_move(caps.cud, 'B', line - from_line);
            }
            return move_along(0, column);
        });
        consider([&] {
            if (caps.cud.empty()) {
                return false;
            }
            relative_move(caps.cud, 'B', line - from_line);
            return move_along(from_column, column);
        });
    }
    output += best;
}

// Scrolls the whole terminal up by `rows` lines; the cursor stays.
void scroll_up(int rows) {
    if (caps.from_terminfo) {
        emit_parameters(caps.indn, rows, 0);
    } else {
        output += "\x1B[" + std::to_string(rows) + "S";
    }
}

void emit_foreground(int colour) {
    if (caps.from_terminfo) {
        emit_parameters(caps.setaf, colour, 0);
    } else {
        output += (colour < 8 ? "\x1B[3" : "\x1B[9") + std::to_string(colour % 8) + "m";
    }
}

void emit_background(int colour) {
    if (caps.from_terminfo) {
        emit_parameters(caps.setab, colour, 0);
    } else {
        output += "\x1B[4" + std::to_string(colour % 8) + "m";
    }
}

void send_output() {
    write_fully(STDOUT_FILENO, output.data(), output.size());
    output.clear();
}

void on_resize(int) {
    resized = 1;
}

void read_size() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        terminal_rows = size.ws_row;
        terminal_columns = size.ws_col;
    } else {
        terminal_rows = SCREEN_ROWS;
        terminal_columns = SCREEN_COLUMNS;
    }
}

// The CGA colour numbers (blue = 1, red = 4) in the ANSI order (red = 1,
// blue = 4).
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void emit_attribute(uint8_t attribute) {
    attribute_in_force() = attribute;
    const int foreground = attribute & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    const int background = (attribute >> 4) & 0x07;  // bit 7, blink, is ignored
    emit(caps.sgr0);
    if (caps.colours >= 8 && !caps.setaf.empty()) {
        if (bright && caps.colours < 16) {
            emit(caps.bold);
        }
        emit_foreground(ANSI_COLOUR[foreground] + (bright && caps.colours >= 16 ? 8 : 0));
        emit_background(ANSI_COLOUR[background]);
    } else {
        // No colours: bright as bold, a light background as reverse video.
        if (bright) {
            emit(caps.bold);
        }
        if (background != 0 && foreground == 0) {
            emit(caps.rev);
        }
    }
}

bool is_blank(uint8_t character) {
    return character == ' ' || character == 0 || character == 255;
}

// Erasing leaves cells that look exactly like drawn blanks of the default
// attribute: the terminal erases in the colour in force, or it shows no
// colours at all (attribute 07h is then drawn in its plain colours).
bool erased_cells_look_blank() {
    return caps.erases_in_colour || caps.colours < 8 || caps.setaf.empty();
}

// Two cells the terminal shows alike: the same glyph (0, 32 and 255 are all
// a blank) in the same attribute. A cell that changes into its look-alike
// is not drawn again.
bool looks_alike(const Cell& a, const Cell& b) {
    return a.attribute == b.attribute &&
           cp437_to_unicode(a.character) == cp437_to_unicode(b.character);
}

bool is_default_blank(const Cell& cell) {
    return looks_alike(cell, Cell{});
}

// The bytes of the shortest cursor move to (line, column) from `from`.
size_t move_bytes(int line, int from, int column) {
    const size_t before = output.size();
    move_from(line, from, line, column);
    const size_t bytes = output.size() - before;
    output.resize(before);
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
    const size_t before = output.size();
    for (int column = from; column < to; ++column) {
        if (cells[size_t(column)].attribute != attribute_in_force()) {
            output.resize(before);
            return false;
        }
        append_cp437_as_utf8(output, cells[size_t(column)].character);
        if (output.size() - before >= limit) {
            output.resize(before);
            return false;
        }
    }
    return true;
}

// Where a flush leaves the terminal's cursor: at the screen's cursor, or
// where its drawing ended when someone else draws next (the shadow then
// records that place).
enum class CursorPlacement { AT_THE_CURSOR, WHERE_DRAWING_ENDED };
void flush(CursorPlacement placement);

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
    const int window_end = view().top + std::min(terminal_rows, SCREEN_ROWS);
    return std::min(last_text_row(screen) + 1, window_end) - view().top;
}

}  // namespace

std::string without_padding(std::string_view capability) {
    std::string plain;
    for (size_t i = 0; i < capability.size(); ++i) {
        if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
            const size_t end = capability.find('>', i + 2);
            if (end != std::string_view::npos &&
                capability.substr(i + 2, end - i - 2).find_first_not_of("0123456789.*/") ==
                    std::string_view::npos) {
                i = end;
                continue;
            }
        }
        plain += capability[i];
    }
    return plain;
}

TerminalTypeCheck check_terminal_type(const char* type, std::string& message) {
    constexpr const char* FALLBACK = "the screen is drawn with plain ANSI sequences";
    if (type == nullptr || *type == '\0') {
        message = std::string("TERM is not set: ") + FALLBACK;
        return TerminalTypeCheck::FALLBACK;
    }
    TERMINAL* previous = cur_term;
    int error = 0;
    if (setupterm(type, STDOUT_FILENO, &error) != 0) {
        message = std::string("the terminal type '") + type + "' is unknown: " + FALLBACK;
        return TerminalTypeCheck::FALLBACK;
    }
    const bool places_cursor = !capability("cup").empty();
    if (previous != nullptr && previous != cur_term) {
        del_curterm(previous);
    }
    prepared = false;  // the description in force is this one now
    if (!places_cursor) {
        message = std::string("the terminal type '") + type +
                  "' cannot place the cursor, so the screen cannot be shown; use a terminal "
                  "such as xterm, or give the keys on standard input";
        return TerminalTypeCheck::UNUSABLE;
    }
    return TerminalTypeCheck::USABLE;
}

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

void terminal_prepare() {
    const LauncherSettings& settings = launcher_settings();
    std::string type = settings.terminal_type;
    if (type.empty() && std::getenv("TERM") != nullptr) {
        type = std::getenv("TERM");
    }
    if (prepared && type == prepared_type) {
        return;
    }
    prepared = true;
    prepared_type = type;
    TERMINAL* previous = cur_term;
    int error = 0;
    if (!type.empty() && setupterm(type.c_str(), STDOUT_FILENO, &error) == 0) {
        if (previous != nullptr && previous != cur_term) {
            del_curterm(previous);
        }
        caps = Capabilities{};
        caps.from_terminfo = true;
        caps.cup = capability("cup");
        caps.sgr0 = capability("sgr0");
        caps.setaf = capability("setaf");
        caps.setab = capability("setab");
        caps.bold = capability("bold");
        caps.rev = capability("rev");
        caps.smkx = capability("smkx");
        caps.rmkx = capability("rmkx");
        caps.clear = capability("clear");
        caps.bel = capability("bel");
        caps.el = capability("el");
        caps.ed = capability("ed");
        caps.indn = capability("indn");
        caps.cr = capability("cr");
        caps.cud = capability("cud");
        caps.cuf = capability("cuf");
        caps.hpa = capability("hpa");
        caps.erases_in_colour = tigetflag("bce") > 0;
        caps.colours = tigetnum("colors");
        caps.scrolls_at_last_cell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
        if (caps.cup.empty()) {
            use_ansi_forms();  // a terminal that cannot place its cursor is of no use
        }
    } else {
        use_ansi_forms();
    }
    if (settings.terminal_active) {
        struct sigaction action {};
        action.sa_handler = on_resize;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, nullptr);
    }
}

void terminal_note_resize() {
    resized = 1;
}

bool terminal_resize_pending() {
    return resized != 0;
}

void terminal_open() {
    if (opened_here) {
        return;
    }
    auto& state = system_state();
    LauncherSettings& settings = launcher_settings();
    if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
        return;  // not a terminal: nothing to take
    }
    termios raw = saved_modes;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    opened_here = true;
    if (settings.terminal_type.empty() && std::getenv("TERM") != nullptr) {
        settings.terminal_type = std::getenv("TERM");
    }
    settings.terminal_active = true;
    terminal_prepare();
    emit(caps.smkx);
    send_output();
    // What the terminal shows is not the screen's: the first flush clears it
    // and draws the screen afresh.
    state.terminal_view = TerminalView{0, 0, 0};
    terminal_flush();
}

void terminal_close() {
    if (!opened_here) {
        return;
    }
    opened_here = false;
    // While a child runs (the launcher is ending on a signal), what the
    // terminal shows is the child's and unknown here: the shell goes on
    // below the whole screen. Otherwise the terminal is first brought up to
    // the screen at its present size (it may have changed since this
    // process last drew), so that the row below the text is known.
    const bool child_running = running_child_group() > 0;
    if (child_running) {
        read_size();
    } else {
        flush(CursorPlacement::WHERE_DRAWING_ENDED);  // the cursor goes below the text
    }
    output.clear();
    emit(caps.sgr0);
    emit(caps.rmkx);
    // The terminal row where the shell goes on, and where the cursor is.
    const ScreenState& shown = system_state().terminal_shows;
    const int target = child_running ? std::min(terminal_rows, SCREEN_ROWS)
                                     : std::max(line_after_last_text(system_state().screen), 0);
    const bool cursor_known = !child_running && shown.cursor_row < SCREEN_ROWS;
    const int cursor_line = cursor_known ? shown.cursor_row - view().top : -1;
    if (target < terminal_rows) {
        if (cursor_line != target || shown.cursor_column != 0) {
            move_to(target, 0);
        }
    } else {
        // Below the last row: the terminal scrolls the text up by one.
        if (cursor_line != terminal_rows - 1) {
            move_to(terminal_rows - 1, 0);
        }
        output += "\r\n";
    }
    send_output();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
    launcher_settings().terminal_active = false;
}

void terminal_flush() {
    flush(CursorPlacement::AT_THE_CURSOR);
}

void terminal_flush_for_the_parent() {
    flush(CursorPlacement::WHERE_DRAWING_ENDED);
}

namespace {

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

// Where the terminal's cursor is, as a line and column of the terminal; -1
// when not known.
struct TerminalCursor {
    int line = -1;
    int column = -1;
};

// Reads the terminal's size and decides what to draw: a size other than
// the one last drawn for (a resize, or nothing drawn yet) and a window that
// moves draw everything.
Frame frame_for(const ScreenState& screen) {
    TerminalView& drawn = view();
    read_size();
    resized = 0;
    Frame frame;
    frame.repaint = terminal_rows != drawn.height || terminal_columns != drawn.width;
    frame.visible_rows = std::min(terminal_rows, SCREEN_ROWS);
    frame.visible_columns = std::min(terminal_columns, SCREEN_COLUMNS);
    frame.top = terminal_window_top(drawn.top, screen.cursor_row, last_text_row(screen),
                                    frame.visible_rows);
    frame.repaint = frame.repaint || frame.top != drawn.top;
    drawn = TerminalView{uint16_t(terminal_rows), uint16_t(terminal_columns), uint8_t(frame.top)};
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

// Starts a repaint from a cleared terminal: whatever it shows, in any
// column and row, goes, including what it re-wrapped or scrolled on a
// resize. Where erased cells look like the screen's blanks, the shadow
// becomes blank and only the rest is drawn; else every cell is. Gives
// whether every cell must still be drawn.
bool clear_for_repaint(ScreenState& shown, TerminalCursor& at) {
    if (caps.clear.empty()) {
        attribute_in_force() = -1;
        return true;
    }
    const bool erases_blank = erased_cells_look_blank();
    if (erases_blank) {
        emit_attribute(DEFAULT_ATTRIBUTE);
    } else {
        emit(caps.sgr0);
        attribute_in_force() = -1;
    }
    emit(caps.clear);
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
    if (!is_default_blank(cells[column]) || caps.el.empty() || !erased_cells_look_blank()) {
        return false;
    }
    int end = column;
    int changed = 0;
    while (end < visible_columns && is_default_blank(cells[end])) {
        changed += end == column || !is_default_blank(shown[end]) ? 1 : 0;
        ++end;
    }
    if (end != visible_columns || changed <= int(caps.el.size())) {
        return false;
    }
    if (attribute_in_force() != DEFAULT_ATTRIBUTE) {
        emit_attribute(DEFAULT_ATTRIBUTE);
    }
    emit(caps.el);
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
    if (caps.ed.empty() || !erased_cells_look_blank() || line < frame.blank_line ||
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
    emit(caps.ed);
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
        if (caps.scrolls_at_last_cell && line == terminal_rows - 1 &&
            column == terminal_columns - 1) {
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
        append_cp437_as_utf8(output, cell.character);
        at.line = line;
        at.column = column + 1 < terminal_columns ? column + 1 : -1;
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
    if (frame.repaint || frame.top != 0 || frame.visible_rows != SCREEN_ROWS || caps.indn.empty()) {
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

void flush(CursorPlacement placement) {
    if (!launcher_settings().terminal_active) {
        return;
    }
    terminal_prepare();
    output_pending = false;
    const ScreenState& screen = system_state().screen;
    ScreenState& shown = system_state().terminal_shows;
    Frame frame = frame_for(screen);
    output.clear();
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
    if (!output.empty()) {
        send_output();
    }
}

}  // namespace

void terminal_output_tick() {
    if (!launcher_settings().terminal_active) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (!output_pending) {
        output_pending = true;
        pending_since = now;
        return;
    }
    const long waited_ms = (now.tv_sec - pending_since.tv_sec) * 1000 +
                           (now.tv_nsec - pending_since.tv_nsec) / 1000000;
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
    output.clear();
    emit(caps.bel.empty() ? std::string("\a") : caps.bel);
    send_output();
}

}  // namespace host
