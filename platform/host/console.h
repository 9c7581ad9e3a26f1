// DOS's console character services over the virtual screen and keyboard
// (console.cpp): what the other host modules call besides the services of
// platform/services.h.
#pragma once

#include <cstdint>

namespace host {

// DOS console output of one byte (CON, function 02h): control characters as
// DOS's console driver treats them, the rest through the BIOS teletype.
void console_write(uint8_t byte);

// DOS's check for Ctrl-C at console output (function 02h, and writes to a
// handle that is CON): a Ctrl-C typed at the terminal and waiting as the next
// key ends the program. Any other key stays for the next read. Redirected
// input is never looked at here, since reading it ahead would take the bytes
// from a later program.
void check_for_ctrl_c();

}  // namespace host
