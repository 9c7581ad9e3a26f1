// The two file control blocks a child receives: its first two arguments
// parsed as drive, name and extension.
#include "runtime/script_runtime.h"

void fill_fcbs(const char* arguments) {
    dos_rules::fill_fcbs(arguments, dos_rules::ArgumentBreak::BLANK, runtime_state.launcher.fcb1,
                         runtime_state.launcher.fcb2);
}
