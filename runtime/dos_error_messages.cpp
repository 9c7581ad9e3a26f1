// DOS's messages for its error numbers, kept apart from report_error so that
// a host tool can name an error without the console.
#include "runtime/script_runtime.h"

namespace {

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

const char* dos_error_message(uint16_t code) {
    return code >= 1 && code <= 18 ? error_messages[code - 1] : nullptr;
}
