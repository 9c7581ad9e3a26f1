// The terminal renderer's output: the capabilities terminfo gives (or their
// plain ANSI forms), the bytes of one flush and what goes into them, cursor
// moves and colours. Nothing is written until send_output.
//
// Choices:
//  - Attributes are CGA colours shown as the terminal's 16 colours (setaf
//    8-15 for the bright ones) or, with 8 colours, as bold for bright. The
//    blink bit is ignored. Attribute 07h is drawn as explicit light grey on
//    black, so the screen looks the same whatever the terminal's own colours.
//  - Code page 437 is written as UTF-8; the terminal is expected to be UTF-8.
#include <string>
#include <term.h>
#include <unistd.h>

#include "platform/host/cp437.h"
#include "platform/host/full_write.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_internal.h"

namespace host::terminal_internal {

namespace {

Capabilities g_capabilities_in_use;
std::string g_flush_bytes;

}  // namespace

Capabilities& caps() {
    return g_capabilities_in_use;
}

std::string& output() {
    return g_flush_bytes;
}

int16_t& attribute_in_force() {
    return system_state().terminal_attribute;
}

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return without_padding(value);
}

void use_ansi_forms() {
    caps() = Capabilities{};
    caps().cup = "\x1B[H";  // only tested for presence: move_to and emit_*ground build the forms
    caps().sgr0 = "\x1B[0m";
    caps().setaf = "\x1B[39m";
    caps().setab = "\x1B[49m";
    caps().bold = "\x1B[1m";
    caps().rev = "\x1B[7m";
    caps().clear = "\x1B[H\x1B[2J";
    caps().el = "\x1B[K";
    caps().ed = "\x1B[J";
    caps().indn = "\x1B[S";  // only tested for presence: scroll_up builds the form
    caps().cr = "\r";
    caps().cud = "\x1B[B";  // these three too: relative_move builds their forms
    caps().cuf = "\x1B[C";
    caps().hpa = "\x1B[G";
    caps().bel = "\a";
    caps().colours = 16;
}

void emit(const std::string& cap) {
    output() += cap;
}

namespace {

// A capability with parameters, through terminfo; the fallback forms are
// built here.
void emit_parameters(const std::string& cap, int p1, int p2) {
    if (cap.empty()) {
        return;
    }
    if (const char* text = tiparm(cap.c_str(), p1, p2)) {
        output() += text;
    }
}

}  // namespace

void move_to(int row, int column) {
    if (caps().from_terminfo) {
        emit_parameters(caps().cup, row, column);
    } else {
        output() += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
}

namespace {

// A relative move with a count (cud, cuf) or a column (hpa, counted from 0).
void relative_move(const std::string& cap, char final_byte, int count) {
    if (cap.empty()) {
        return;
    }
    if (caps().from_terminfo) {
        emit_parameters(cap, count, 0);
    } else {
        output() += "\x1B[" + std::to_string(final_byte == 'G' ? count + 1 : count) + final_byte;
    }
}

// Moves along a line from column `from` to `to`; false when the terminal
// has no way but a full move.
bool move_along(int from, int to) {
    if (to == from) {
        return true;
    }
    if (to == 0 && !caps().cr.empty()) {
        output() += caps().cr;
        return true;
    }
    // The shorter of a move right by a count and a move to the column.
    const size_t before = output().size();
    if (to > from && !caps().cuf.empty()) {
        relative_move(caps().cuf, 'C', to - from);
        const size_t right = output().size() - before;
        std::string by_count = output().substr(before);
        output().resize(before);
        relative_move(caps().hpa, 'G', to);
        if (output().size() == before || output().size() - before > right) {
            output().resize(before);
            output() += by_count;
        }
        return true;
    }
    relative_move(caps().hpa, 'G', to);
    return output().size() != before;
}

}  // namespace

// Moves the cursor from (from_line, from_column), -1 when not known, to
// (line, column) the shortest way there is: a full move, along the line, or
// down first (a carriage return and a line feed to the next line's start;
// the terminal may turn a line feed into both, which ends there too).
void move_from(int from_line, int from_column, int line, int column) {
    const size_t before = output().size();
    move_to(line, column);
    std::string best = output().substr(before);
    output().resize(before);
    if (from_line < 0 || from_column < 0 || line < from_line) {
        output() += best;
        return;
    }
    const auto consider = [&](auto&& way) {
        if (way()) {
            if (output().size() - before < best.size()) {
                best = output().substr(before);
            }
        }
        output().resize(before);
    };
    if (line == from_line) {
        consider([&] { return move_along(from_column, column); });
    } else if (!caps().cr.empty()) {
        consider([&] {
            output() += caps().cr;
            if (line == from_line + 1) {
                output() += "\n";
            } else if (caps().cud.empty()) {
                return false;
            } else {
                relative_move(caps().cud, 'B', line - from_line);
            }
            return move_along(0, column);
        });
        consider([&] {
            if (caps().cud.empty()) {
                return false;
            }
            relative_move(caps().cud, 'B', line - from_line);
            return move_along(from_column, column);
        });
    }
    output() += best;
}

// Scrolls the whole terminal up by `rows` lines; the cursor stays.
void scroll_up(int rows) {
    if (caps().from_terminfo) {
        emit_parameters(caps().indn, rows, 0);
    } else {
        output() += "\x1B[" + std::to_string(rows) + "S";
    }
}

namespace {

void emit_foreground(int colour) {
    if (caps().from_terminfo) {
        emit_parameters(caps().setaf, colour, 0);
    } else {
        output() += (colour < 8 ? "\x1B[3" : "\x1B[9") + std::to_string(colour % 8) + "m";
    }
}

void emit_background(int colour) {
    if (caps().from_terminfo) {
        emit_parameters(caps().setab, colour, 0);
    } else {
        output() += "\x1B[4" + std::to_string(colour % 8) + "m";
    }
}

}  // namespace

void send_output() {
    write_fully(STDOUT_FILENO, output().data(), output().size());
    output().clear();
}

namespace {

// The CGA colour numbers (blue = 1, red = 4) in the ANSI order (red = 1,
// blue = 4).
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void emit_attribute(uint8_t attribute) {
    attribute_in_force() = attribute;
    const int foreground = attribute & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    const int background = (attribute >> 4) & 0x07;  // bit 7, blink, is ignored
    emit(caps().sgr0);
    if (caps().colours >= 8 && !caps().setaf.empty()) {
        if (bright && caps().colours < 16) {
            emit(caps().bold);
        }
        emit_foreground(ANSI_COLOUR[foreground] + (bright && caps().colours >= 16 ? 8 : 0));
        emit_background(ANSI_COLOUR[background]);
    } else {
        // No colours: bright as bold, a light background as reverse video.
        if (bright) {
            emit(caps().bold);
        }
        if (background != 0 && foreground == 0) {
            emit(caps().rev);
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
    return caps().erases_in_colour || caps().colours < 8 || caps().setaf.empty();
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

}  // namespace host::terminal_internal
