// What print commands wrote to their standard error (printer_messages.cpp).
//
// A print command runs while a program draws its screen: what it says must
// not land on that screen. It is kept instead, handed up to the launcher
// through the state directories as each program ends, and written to the
// launcher's standard error as it exits, once the terminal is its own again.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The most that is kept of what the print commands of one run said.
constexpr size_t PRINTER_MESSAGES_MAX_BYTES = 16384;

// Keeps bytes a print command wrote to its standard error.
void keep_printer_message(const char* bytes, size_t count);

// Keeps what the child whose state directory this was kept, when it has ended.
void take_printer_messages_of_child(const std::string& child_state_directory);

// What this process keeps and has not handed on (the launcher, a test
// machine); taken, so that the launcher's exit does not write it.
std::string take_kept_printer_messages();

}  // namespace host
