// DOS's default critical-error handling: a device that fails a write is
// reported on the console and the user chooses what happens, as the
// command interpreter's handler lets them on DOS.
#pragma once

namespace host {

enum class CriticalAction { RETRY, IGNORE, FAIL };

// Shows "<message>" and "Abort, Retry, Ignore, Fail?" on the console and
// reads the answer. Abort ends the program (termination type 2) and does
// not return; any other key than A, R, I or F asks again.
CriticalAction ask_critical_error(const char* message);

}  // namespace host
