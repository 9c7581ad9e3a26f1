// The virtual DOS machine of the host platform: the state that DOS and the
// BIOS keep system-wide, which travels from a parent process to the child it
// starts and back when the child ends, and the per-process state that does
// not travel (handles, transfer area, conventional memory).
//
// The modules of platform/host meet here:
//   console.cpp, screen.cpp, terminal.cpp, keyboard.cpp  the console
//   drives.cpp, dos_paths.cpp, files.cpp, find.cpp        the file system
//   devices.cpp                                           CON, NUL, PRN
//   memory.cpp                                            48h, 49h, 4Ah
//   process.cpp, state_file.cpp                           4Bh, 4Ch, 4Dh
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int DRIVE_COUNT = 26;
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr uint8_t DEFAULT_ATTRIBUTE = 0x07;

// One drive letter: a host directory and the drive's current directory.
struct DriveState {
    bool mounted = false;
    std::string host_root;          // absolute, canonical, without a final slash
    std::string current_directory;  // DOS form: "GRADES\DATA", empty at the root
};

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = DEFAULT_ATTRIBUTE;
};

// The 80x25 text screen and its cursor (page 0 only).
struct ScreenState {
    std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> cells{};
    uint8_t cursor_row = 0;
    uint8_t cursor_column = 0;
    uint8_t video_mode = 3;
};

// Where PRN's bytes go: appended to a file, or piped to a print command
// started without a shell (argv form).
struct PrinterTarget {
    std::string file;
    std::vector<std::string> command;
};

// What DOS and the BIOS keep for the whole system. A child receives it at
// start and hands its version back when it ends.
struct SystemState {
    std::array<DriveState, DRIVE_COUNT> drives{};
    uint8_t current_drive = 0;  // 0 = A
    ScreenState screen;
    ScreenState terminal_shows;         // what the real terminal displays now
    std::string pending_keys;           // keyboard bytes read but not yet consumed
    bool scan_code_next = false;        // 08h gave 0: the next 08h gives the scan code
    bool keyboard_input_ended = false;  // redirected input ran out
    PrinterTarget printer;
    std::string screens_directory;      // --screens DIR, empty when off
    uint32_t screens_taken = 0;         // snapshots written so far
    bool terminal_active = false;       // the screen is drawn on a terminal
    std::string terminal_type;          // its terminfo name (the launcher's TERM)
    uint32_t bells_since_snapshot = 0;  // bells rung since the last --screens snapshot
    int16_t terminal_attribute = -1;    // the attribute the terminal draws in, -1 unknown
};

// What a parent hands a child at load-and-execute, besides SystemState.
struct ExecRequest {
    std::string program_path;           // full DOS path: "A:\GRADE1.COM"
    std::vector<uint8_t> environment;   // entries, empty entry, no program path
    std::vector<uint8_t> command_tail;  // count byte, text, carriage return (128 bytes at most)
    std::array<uint8_t, 37> fcb1{};
    std::array<uint8_t, 37> fcb2{};
};

// What a child hands back when it ends.
struct ExecOutcome {
    uint8_t return_code = 0;
    uint8_t termination_type = 0;  // 0 normal, 1 Ctrl-C, 2 abnormal end
};

// The system-wide state of this process.
SystemState& system_state();

// What a test machine (test_machine.h) records instead of sending it out.
struct TestCapture {
    bool active = false;  // this process is a test machine
    std::string printer;  // PRN's bytes
    int bells = 0;        // bell characters that reached the terminal
};
TestCapture& test_capture();

// ---- Console (console.cpp, screen.cpp, terminal.cpp, keyboard.cpp) -------

// DOS console output of one byte (CON, function 02h): control characters as
// DOS's console driver treats them, the rest through the BIOS teletype.
void console_write(uint8_t byte);

// One byte from the keyboard, waiting for it. Gives -1 at the end of
// redirected input.
int keyboard_read_byte();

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

// Writes the next --screens snapshot (NNN.txt and NNN.cells) if snapshots
// are on, and starts counting the bells of the next one.
void take_screen_snapshot();

// What a terminal type allows the launcher: USABLE (terminfo knows it and
// it places the cursor), FALLBACK (TERM unset or unknown: the screen is
// drawn with plain ANSI sequences) or UNUSABLE (it cannot place the cursor,
// as "dumb"). `message` gets one line for the last two.
enum class TerminalTypeCheck { USABLE, FALLBACK, UNUSABLE };
TerminalTypeCheck check_terminal_type(const char* type, std::string& message);

// ---- Paths (dos_paths.cpp, drives.cpp) ----------------------------------

// A DOS path resolved on its drive. Resolution never leaves the drive's host
// directory: `..` stops at the root, symbolic links that lead outside are
// refused, host names that are not valid 8.3 names are invisible.
struct ResolvedPath {
    uint16_t error = 0;     // DOS error number when it cannot be resolved
    uint8_t drive = 0;      // 0 = A
    std::string dos_path;   // full DOS form: "C:\GRADES\STATUS.DBF"
    std::string host_path;  // the host file or directory (may not exist yet)
    bool exists = false;
    bool is_directory = false;
    bool is_device = false;  // CON, NUL, PRN, AUX in any directory
};
ResolvedPath resolve_dos_path(const char* path);

// Host directory of a drive's current directory (0 = A); empty if unmounted.
std::string host_current_directory(uint8_t drive);

// ---- Files (files.cpp, devices.cpp) -------------------------------------

// Gives standard handles 0 to 4 their devices (CON, CON, CON, AUX, PRN).
void files_start();

// Closes every handle this process holds (flushing the printer).
void files_close_all();

// ---- Memory (far_memory.cpp) --------------------------------------------

// Host address of count bytes of conventional memory at segment:offset;
// nullptr when any of them lies outside the 640 KiB.
uint8_t* far_span(uint16_t segment, uint16_t offset, uint16_t count);

// ---- Process (process.cpp) ----------------------------------------------

// Ends this process as DOS would: handles closed, the screen drawn, the
// system state handed back to the parent, the host process exited.
[[noreturn]] void end_process(ExecOutcome outcome);

// Ends the program as DOS's default Ctrl-C handler does ("^C", a new line,
// termination type 1).
[[noreturn]] void end_by_ctrl_c();

}  // namespace host
