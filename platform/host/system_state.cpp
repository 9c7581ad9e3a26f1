// The system-wide state of this process and what a test machine records.
#include "platform/host/machine.h"

namespace host {

SystemState& system_state() {
    static SystemState state;
    return state;
}

TestCapture& test_capture() {
    static TestCapture capture;
    return capture;
}

}  // namespace host
