// The command line of dosrun and the pieces of a DOS command line it hands
// the program: the tail record and the two file control blocks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos/command_line.h"

namespace dosrun {

struct LaunchOptions {
    std::vector<std::pair<char, std::string>> drives;  // letter (upper case), host directory
    // --disk: letter (upper case), host directory, in the order given; a
    // letter's disks are changed in that order, its first in the drive.
    std::vector<std::pair<char, std::string>> disks;
    std::string cwd;                       // D:\PATH, empty when not given
    std::vector<std::string> environment;  // NAME=VALUE, in order given
    std::string printer_file;
    std::string print_command;
    std::string screens_directory;
    std::string system_directory;
    std::string program;
    std::vector<std::string> arguments;
    bool help = false;
    bool version = false;
};

// Reads argv. Gives false with a one-line reason when the line is not valid
// (a drive letter given twice to --drive, or to both --drive and --disk).
bool parse_options(int argc, const char* const* argv, LaunchOptions& options, std::string& error);

// The default DOS environment with each NAME=VALUE applied in turn: a value
// replaces the variable of that name (names are folded to upper case, as
// DOS's SET does), an empty value removes it.
bool apply_environment(const std::vector<std::string>& settings, std::vector<std::string>& entries,
                       std::string& error);

// The tail record DOS builds from a command line: count byte, a blank and
// the arguments joined by blanks (nothing when there are none), carriage
// return. False when the text passes DOS's 126 characters.
bool build_tail(const std::vector<std::string>& arguments, std::vector<uint8_t>& tail);

// The two unopened file control blocks DOS fills from the tail's first two
// arguments.
void fill_fcbs(const std::vector<uint8_t>& tail, std::array<uint8_t, dos::FCB_SIZE>& fcb1,
               std::array<uint8_t, dos::FCB_SIZE>& fcb2);

// Splits a print command on blanks.
std::vector<std::string> split_on_blanks(const std::string& text);

// DOS's message for an error number ("File not found"), or a text of its
// own for a number DOS has none for: never null, unlike
// dos::dos_error_message.
const char* error_text(uint16_t error);

}  // namespace dosrun
