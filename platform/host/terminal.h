// The terminal renderer's internal entry points for the other console
// modules (screen.cpp, console.cpp, keyboard.cpp). The public ones
// (terminal_open, terminal_close, terminal_flush) are in machine.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Sounds the terminal bell, after drawing what is pending so that the bell
// rings with the screen it belongs to. A test machine counts it instead.
void terminal_bell();

// Called on every screen write: draws the screen if the last drawing is
// older than TERMINAL_FLUSH_INTERVAL_MS, so that long output stays visible
// while it happens. Costs one clock read when a terminal is active.
void terminal_output_tick();
constexpr int TERMINAL_FLUSH_INTERVAL_MS = 30;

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
// as needed to keep the cursor row visible.
int terminal_window_top(int previous_top, int cursor_row, int terminal_rows);

}  // namespace host
