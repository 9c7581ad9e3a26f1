// DOS's error messages and the unpacker's wording of them.
#include "dos/error_texts.h"

#include "platform/services.h"

namespace dos_rules {
namespace {

// Indexed by DOS error number minus one.
constexpr const char* const ERROR_MESSAGES[18] = {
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
    return code >= 1 && code <= 18 ? ERROR_MESSAGES[code - 1] : nullptr;
}

const char* dos_error_reason(uint16_t code) {
    switch (code) {
    case dos::ERR_FILE_NOT_FOUND:
        return "file not found";
    case dos::ERR_PATH_NOT_FOUND:
        return "path not found";
    case dos::ERR_TOO_MANY_OPEN_FILES:
        return "too many open files";
    case dos::ERR_ACCESS_DENIED:
        return "access denied";
    case dos::ERR_INVALID_DRIVE:
        return "invalid drive";
    default:
        return "DOS error";
    }
}

}  // namespace dos_rules
