// The terminal renderer: draws the virtual 80x25 screen on the real terminal
// through terminfo's low level (setupterm, tigetstr, tiparm into a buffer,
// one write per flush) from the shadow of what it shows, and hands the
// terminal back as it was found. Full curses is not used: several processes
// draw on the same terminal one after another.
// Its rooms: terminal_output.cpp (capabilities, the flush's bytes, cursor
// moves, colours), terminal_window.cpp (the size and the window shown),
// terminal_diff.cpp (the flush itself) and terminal_session.cpp (terminfo
// loaded, raw mode, SIGWINCH); terminal_internal.h is what they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Draws what changed on the terminal, if one is active, and puts its cursor
// where the screen's is.
void terminal_flush();

// The same for a program that ends: its parent draws next, so the cursor is
// left where the drawing ended (and the shadow records where) rather than
// moved to the screen's cursor and straight on again.
void terminal_flush_for_the_parent();

// Takes the outermost program's terminal: raw mode, keypad keys, the screen
// drawn from scratch. terminal_close gives the terminal back exactly as it
// was found; it is safe to call from a signal handler and more than once.
void terminal_open();
void terminal_close();

// What a terminal type allows the launcher: USABLE (terminfo knows it and
// it places the cursor), FALLBACK (TERM unset or unknown: the screen is
// drawn with plain ANSI sequences) or UNUSABLE (it cannot place the cursor,
// as "dumb"). `message` gets one line for the last two.
enum class TerminalTypeCheck { USABLE, FALLBACK, UNUSABLE };
TerminalTypeCheck check_terminal_type(const char* type, std::string& message);

// Counts a bell for the next --screens snapshot and sounds the terminal's,
// after drawing what is pending so that it rings with the screen it belongs
// to.
void terminal_bell();

// Called on every screen write: draws the screen if the last drawing is
// older than TERMINAL_FLUSH_INTERVAL_MS, so that long output stays visible
// while it happens. Costs one clock read when a terminal is active.
void terminal_output_tick();
constexpr int TERMINAL_FLUSH_INTERVAL_MS = 30;

// Forgets what the terminal shows, after a child that left no state: every
// cell of the shadow differs from the screen and the cursor is nowhere, so
// that the next flush draws everything.
void terminal_forget_what_it_shows();

// Forgets which colours the terminal draws in: a child process may have
// drawn since (one that hands back its state brings the colours it left), so
// the next cell drawn sets its attribute again.
void terminal_forget_attribute();

// Set by the SIGWINCH handler; the next flush re-reads the size and repaints.
void terminal_note_resize();

// True if the last resize has not been drawn yet (the keyboard repaints while
// it waits for a key).
bool terminal_resize_pending();

// Loads the terminal's description (terminfo) once per process, from the
// terminal type the machine state carries, else TERM, else plain ANSI
// sequences. Keyboard decoding and drawing both need it.
void terminal_prepare();

// A terminfo capability without its padding ($<5>, $<2*/>): the delays
// are for serial lines, and tputs would pad them with NUL bytes.
std::string without_padding(std::string_view capability);

// The first row of the 80x25 screen that a terminal of `terminal_rows` rows
// shows, given the first row it showed before: the window moves only as far
// as needed to keep the cursor row visible, and up while rows below the
// last text (last_text_row, -1 for none) would show blank under hidden rows.
int terminal_window_top(int previous_top, int cursor_row, int last_text_row, int terminal_rows);

}  // namespace host
