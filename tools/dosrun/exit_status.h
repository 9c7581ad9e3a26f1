// The exit statuses dosrun ends with besides the program's own exit code,
// and the end by its own error.
#pragma once

#include <string>

namespace dosrun {

constexpr int STATUS_KEYBOARD_ENDED = 124;
constexpr int STATUS_DOSRUN_ERROR = 125;
constexpr int STATUS_NOT_STARTED = 126;
constexpr int STATUS_CTRL_C = 130;
constexpr int STATUS_ABNORMAL_END = 131;

// Gives the terminal back, writes "dosrun: MESSAGE" on standard error and
// ends dosrun with STATUS_DOSRUN_ERROR.
[[noreturn]] void fail(const std::string& message);

}  // namespace dosrun
