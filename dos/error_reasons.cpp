// The unpacker's own wording of the DOS errors its file work meets.
#include "dos/error_texts.h"

#include "platform/services.h"

namespace dos_rules {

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
    case dos::ERR_DISK_FULL:
        return "disk full";
    default:
        return "DOS error";
    }
}

}  // namespace dos_rules
