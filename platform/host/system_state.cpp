// The system-wide state of this process and what a test machine records.
#include "platform/host/system_state.h"

namespace host {

SystemState& system_state() {
    static SystemState state;
    return state;
}

void take_back(const SystemState& child) {
    SystemState& state = system_state();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        if (state.drives[size_t(d)].mounted && child.drives[size_t(d)].mounted) {
            state.drives[size_t(d)].current_directory = child.drives[size_t(d)].current_directory;
        }
    }
    if (child.current_drive < DRIVE_COUNT && state.drives[child.current_drive].mounted) {
        state.current_drive = child.current_drive;
    }
    state.screen = child.screen;
    state.terminal_shows = child.terminal_shows;
    state.pending_keys = child.pending_keys;
    state.scan_code_next = child.scan_code_next;
    state.keyboard_input_ended = child.keyboard_input_ended;
    state.screens_taken = child.screens_taken;
    state.bells_since_snapshot = child.bells_since_snapshot;
    state.terminal_attribute = child.terminal_attribute;
}

TestCapture& test_capture() {
    static TestCapture capture;
    return capture;
}

}  // namespace host
