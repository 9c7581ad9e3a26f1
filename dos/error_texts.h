// What the kit's programs say for a DOS error number.
//
// Part of dos/: freestanding and stateless.
#pragma once

#include <stdint.h>

namespace dos {

// DOS's own message for an error number from 1 to 18 ("File not found");
// nullptr for 14, which DOS reserves, and for any other number.
const char* dos_error_message(uint16_t code);

// The unpacker's own short wording of the errors its file work meets, in
// lower case to stand inside its lines ("cannot create B:\X (file not
// found)"): file and path not found, too many open files, access denied,
// invalid drive, disk full (ERR_DISK_FULL); "DOS error" for any other
// number.
const char* dos_error_reason(uint16_t code);

}  // namespace dos
