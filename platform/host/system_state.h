// The state that DOS and the BIOS keep for the whole virtual machine (the
// drives, the current drive, the screen, the keyboard's buffer), which a
// parent hands to the child it starts and takes back when the child ends;
// and, apart from it, the launcher's settings, which travel one way only.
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

// One disk a drive can hold: a host directory, and the descriptor of it that
// the launcher opened once at its start. Every walk on the drive starts from
// that descriptor (each program inherits it), never from the path, so that
// exchanging the directory for something else while a program runs changes
// nothing for the machine.
struct DiskRoot {
    std::string host_path;  // absolute, canonical, without a final slash
    int32_t fd = -1;        // the held directory (O_PATH); -1: none held
    bool operator==(const DiskRoot&) const = default;
};

// One drive letter: its disks, the one in the drive, and the drive's current
// directory. A fixed drive has one disk; a floppy drive may hold several,
// which the disk change (Ctrl-F4) puts in one after the other.
struct DriveState {
    bool mounted = false;
    std::vector<DiskRoot> disks;
    uint32_t disk_in_drive = 0;     // an index of disks
    std::string current_directory;  // DOS form: "GRADES\DATA", empty at the root
    bool operator==(const DriveState&) const = default;

    // The disk in the drive; an empty one when the drive has none.
    const DiskRoot& disk() const;
    // Its host directory, for messages, link texts and tests.
    const std::string& host_root() const { return disk().host_path; }
};

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = DEFAULT_ATTRIBUTE;
    bool operator==(const Cell&) const = default;
};

// The 80x25 text screen and its cursor (page 0 only).
struct ScreenState {
    std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> cells{};
    uint8_t cursor_row = 0;
    uint8_t cursor_column = 0;
    uint8_t video_mode = 3;
    bool operator==(const ScreenState&) const = default;
};

// How the terminal shows the screen: the size it was last drawn for (0 rows
// when that is not known, so that the next drawing starts afresh) and the
// first screen row on its top line, when it has fewer than 25 rows.
struct TerminalView {
    uint16_t height = SCREEN_ROWS;  // rows
    uint16_t width = SCREEN_COLUMNS;
    uint8_t top = 0;
    bool operator==(const TerminalView&) const = default;
};

// What DOS and the BIOS keep for the whole system, and what the terminal
// and the snapshots have shown of it. A child receives it at start and
// hands its version back when it ends; every field comes back
// (state_after_child), the drive table's mounts alone excepted.
struct SystemState {
    std::array<DriveState, DRIVE_COUNT> drives{};
    uint8_t current_drive = 0;  // 0 = A
    ScreenState screen;
    ScreenState terminal_shows;         // what the real terminal displays now
    std::string pending_keys;           // keyboard bytes read but not yet consumed
    bool scan_code_next = false;        // 08h gave 0: the next 08h gives the scan code
    bool keyboard_input_ended = false;  // redirected input ran out
    uint32_t screens_taken = 0;         // --screens snapshots written so far
    uint32_t bells_since_snapshot = 0;  // bells rung since the last --screens snapshot
    TerminalView terminal_view;         // where the terminal shows terminal_shows
    int16_t terminal_attribute = -1;    // the attribute the terminal draws in, -1 unknown
    // Bit d set: a program waiting for its child holds a file open on drive
    // d, so that no disk change may take that disk out of the drive.
    uint32_t drives_held_by_parents = 0;
    bool operator==(const SystemState&) const = default;
};

// Where PRN's bytes go: appended to a file, or piped to a print command
// started without a shell (argv form).
struct PrinterTarget {
    std::string file;
    std::vector<std::string> command;
    bool operator==(const PrinterTarget&) const = default;
};

// What the launcher was told and found: its options and its terminal. Set
// by dosrun before the first program starts, handed to every child, never
// handed back: no program of the machine changes it.
struct LauncherSettings {
    PrinterTarget printer;
    std::string screens_directory;  // --screens DIR, empty when off
    bool terminal_active = false;   // the screen is drawn on a terminal
    std::string terminal_type;      // its terminfo name (the launcher's TERM)
    bool operator==(const LauncherSettings&) const = default;
};

// The system-wide state of this process.
SystemState& system_state();

// The launcher's settings as this process received them.
LauncherSettings& launcher_settings();

// The state after a child that handed its state back: the child's, but with
// the parent's drive table (a child mounts nothing), keeping only the
// current directories the child left on drives both know, the disk it put in
// each drive that holds more than one, its parents' open files as they are,
// and the parent's current drive when the child's is not mounted here.
SystemState state_after_child(const SystemState& parent, SystemState child);

}  // namespace host
