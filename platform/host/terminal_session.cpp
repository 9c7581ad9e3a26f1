// The terminal renderer's session: the terminal's description loaded from
// terminfo, the raw mode taken and given back, and SIGWINCH.
//
// Choices:
//  - Padding ($<..> in terminfo) is dropped: it is for real serial lines,
//    and a pseudo-terminal would show the NUL bytes tputs pads with.
//  - The size is read again at every flush; SIGWINCH only makes a keyboard
//    that is waiting redraw at once.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/child_process.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_internal.h"

namespace host {

namespace {

// The description in use, and the terminal type it was loaded for: the
// type the machine state names may arrive after the first use.
bool g_prepared = false;
std::string g_prepared_type;
// This process put the terminal in raw mode and must give it back.
bool g_opened_here = false;
termios g_saved_modes{};
// Set by the SIGWINCH handler.
volatile sig_atomic_t g_resized = 0;

void on_resize(int) {
    g_resized = 1;
}

}  // namespace

void terminal_internal::clear_resize_pending() {
    g_resized = 0;
}

using namespace terminal_internal;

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
    g_prepared = false;  // the description in force is this one now
    if (!places_cursor) {
        message = std::string("the terminal type '") + type +
                  "' cannot place the cursor, so the screen cannot be shown; use a terminal "
                  "such as xterm, or give the keys on standard input";
        return TerminalTypeCheck::UNUSABLE;
    }
    return TerminalTypeCheck::USABLE;
}

void terminal_prepare() {
    const LauncherSettings& settings = launcher_settings();
    std::string type = settings.terminal_type;
    if (type.empty() && std::getenv("TERM") != nullptr) {
        type = std::getenv("TERM");
    }
    if (g_prepared && type == g_prepared_type) {
        return;
    }
    g_prepared = true;
    g_prepared_type = type;
    TERMINAL* previous = cur_term;
    int error = 0;
    if (!type.empty() && setupterm(type.c_str(), STDOUT_FILENO, &error) == 0) {
        if (previous != nullptr && previous != cur_term) {
            del_curterm(previous);
        }
        caps() = Capabilities{};
        caps().from_terminfo = true;
        caps().cup = capability("cup");
        caps().sgr0 = capability("sgr0");
        caps().setaf = capability("setaf");
        caps().setab = capability("setab");
        caps().bold = capability("bold");
        caps().rev = capability("rev");
        caps().smkx = capability("smkx");
        caps().rmkx = capability("rmkx");
        caps().clear = capability("clear");
        caps().bel = capability("bel");
        caps().el = capability("el");
        caps().ed = capability("ed");
        caps().indn = capability("indn");
        caps().cr = capability("cr");
        caps().cud = capability("cud");
        caps().cuf = capability("cuf");
        caps().hpa = capability("hpa");
        caps().erases_in_colour = tigetflag("bce") > 0;
        caps().colours = tigetnum("colors");
        caps().scrolls_at_last_cell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
        if (caps().cup.empty()) {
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
    g_resized = 1;
}

bool terminal_resize_pending() {
    return g_resized != 0;
}

void terminal_open() {
    if (g_opened_here) {
        return;
    }
    auto& state = system_state();
    LauncherSettings& settings = launcher_settings();
    if (tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) {
        return;  // not a terminal: nothing to take
    }
    termios raw = g_saved_modes;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    g_opened_here = true;
    if (settings.terminal_type.empty() && std::getenv("TERM") != nullptr) {
        settings.terminal_type = std::getenv("TERM");
    }
    settings.terminal_active = true;
    terminal_prepare();
    emit(caps().smkx);
    send_output();
    // What the terminal shows is not the screen's: the first flush clears it
    // and draws the screen afresh.
    state.terminal_view = TerminalView{0, 0, 0};
    terminal_flush();
}

void terminal_close() {
    if (!g_opened_here) {
        return;
    }
    g_opened_here = false;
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
    output().clear();
    emit(caps().sgr0);
    emit(caps().rmkx);
    // The terminal row where the shell goes on, and where the cursor is.
    const ScreenState& shown = system_state().terminal_shows;
    const int target = child_running ? std::min(terminal_rows(), SCREEN_ROWS)
                                     : std::max(line_after_last_text(system_state().screen), 0);
    const bool cursor_known = !child_running && shown.cursor_row < SCREEN_ROWS;
    const int cursor_line = cursor_known ? shown.cursor_row - view().top : -1;
    if (target < terminal_rows()) {
        if (cursor_line != target || shown.cursor_column != 0) {
            move_to(target, 0);
        }
    } else {
        // Below the last row: the terminal scrolls the text up by one.
        if (cursor_line != terminal_rows() - 1) {
            move_to(terminal_rows() - 1, 0);
        }
        output() += "\r\n";
    }
    send_output();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_modes);
    launcher_settings().terminal_active = false;
}

}  // namespace host
