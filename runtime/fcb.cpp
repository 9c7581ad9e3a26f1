// The two file control blocks a child receives: its first two arguments
// parsed as drive, name and extension.
#include "runtime/runtime_state.h"

void fill_fcbs(const char* arguments) {
    dos::fill_fcbs(arguments, dos::ArgumentBreak::BLANK, runtime_state.launcher.fcb1,
                   runtime_state.launcher.fcb2);
}
