// Host files as the tests read and write them: whole, as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// A file's bytes; empty when it does not exist or cannot be read.
std::string read_host_file(const std::filesystem::path& path);

// Makes (or empties) a file and writes the bytes into it.
void write_host_file(const std::filesystem::path& path, const std::string& bytes);

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> lines_of(const std::string& text);

// The text as one word for /bin/sh, in single quotes.
std::string shell_word(const std::string& text);

}  // namespace harness
