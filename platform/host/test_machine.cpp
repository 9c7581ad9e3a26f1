// The in-process test machine: the same services as a program, with the
// machine set up by the test instead of by a parent.
#include "platform/host/test_machine.h"

#include <climits>
#include <cstdlib>

#include "platform/host/far_memory.h"
#include "platform/host/files.h"
#include "platform/host/process.h"
#include "platform/host/system_state.h"

namespace host::testing {

void reset_machine() {
    system_state() = SystemState{};
    launcher_settings() = LauncherSettings{};
    test_capture() = TestCapture{};
    test_capture().active = true;
    process_reset();
    ExecRequest request;
    request.program_path = "A:\\TEST.COM";
    request.environment = environment_entries({});
    request.command_tail = {0, 13};
    for (size_t i = 1; i < 12; ++i) {
        request.fcb1[i] = ' ';
        request.fcb2[i] = ' ';
    }
    std::string error;
    start_process_memory(request, error);
    files_start();
}

void mount_drive(char letter, const std::string& host_directory) {
    if (letter >= 'a' && letter <= 'z') {
        letter = char(letter - 32);
    }
    if (letter < 'A' || letter > 'Z') {
        return;
    }
    char resolved[PATH_MAX];
    DriveState& drive = system_state().drives[size_t(letter - 'A')];
    drive.mounted = true;
    drive.host_root = ::realpath(host_directory.c_str(), resolved) ? resolved : host_directory;
    while (drive.host_root.size() > 1 && drive.host_root.back() == '/') {
        drive.host_root.pop_back();
    }
    drive.current_directory.clear();
}

void set_current_drive(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        letter = char(letter - 32);
    }
    if (letter >= 'A' && letter <= 'Z') {
        system_state().current_drive = uint8_t(letter - 'A');
    }
}

void set_environment(const std::vector<std::string>& entries) {
    write_environment_block(environment_entries(entries), "A:\\TEST.COM");
}

void feed_keys(const std::string& bytes) {
    system_state().pending_keys += bytes;
}

std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (const auto& row : system_state().screen.cells) {
        std::string text;
        for (const Cell& cell : row) {
            text.push_back(char(cell.character));
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        rows.push_back(text);
    }
    return rows;
}

uint8_t screen_character(int row, int column) {
    if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) {
        return 0;
    }
    return system_state().screen.cells[size_t(row)][size_t(column)].character;
}

uint8_t screen_attribute(int row, int column) {
    if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) {
        return 0;
    }
    return system_state().screen.cells[size_t(row)][size_t(column)].attribute;
}

int cursor_row() {
    return system_state().screen.cursor_row;
}

int cursor_column() {
    return system_state().screen.cursor_column;
}

std::string printer_output() {
    return test_capture().printer;
}

int bells_rung() {
    return test_capture().bells;
}

void observe_exec(ExecObserver observer) {
    set_exec_observer(std::move(observer));
}

}  // namespace host::testing
