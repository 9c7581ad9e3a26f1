// DOS's error messages. Apart from the unpacker's wording (error_reasons.cpp),
// so that a program that uses only one of the two tables carries only its
// texts: the linker drops an object file's strings only all together.
#include "dos/error_texts.h"

namespace dos {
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

}  // namespace dos
