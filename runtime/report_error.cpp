// The one-line report of a DOS error number.
#include "runtime/script_runtime.h"

namespace {

constexpr const char ERROR_HEADER[] = "*** ERROR ***  ";

// Shown for 14 (which DOS reserves) and for any number outside 1 to 18.
constexpr const char UNKNOWN_ERROR[] = "Unknown error";

// Indexed by DOS error number minus one.
constexpr const char* const error_messages[18] = {
    "Invalid function number",
    "File not found",
    "Path not found",
    "Too many open files",
    "Access denied",
    "Invalid handle",
    "Memory control blocks destroyed",
    "Insufficient memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    nullptr,  // 14: reserved
    "Invalid drive specified",
    "Attempted to remove the current directory",
    "Not same device",
    "No more files",
};

}  // namespace

void report_error(uint16_t code) {
    const char* message = UNKNOWN_ERROR;
    if (code >= 1 && code <= 18 && error_messages[code - 1] != nullptr) {
        message = error_messages[code - 1];
    }
    echo_text(ERROR_HEADER);
    echo_text(message);
    echo_text(NEWLINE_TEXT);
}
