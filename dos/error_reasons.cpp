// The unpacker's own wording of the DOS errors its file work meets.
#include "dos/error_texts.h"

#include "platform/services.h"

namespace dos {

const char* dos_error_reason(uint16_t code) {
    switch (code) {
    case services::ERR_FILE_NOT_FOUND:
        return "file not found";
    case services::ERR_PATH_NOT_FOUND:
        return "path not found";
    case services::ERR_TOO_MANY_OPEN_FILES:
        return "too many open files";
    case services::ERR_ACCESS_DENIED:
        return "access denied";
    case services::ERR_INVALID_DRIVE:
        return "invalid drive";
    case services::ERR_DISK_FULL:
        return "disk full";
    default:
        return "DOS error";
    }
}

}  // namespace dos
