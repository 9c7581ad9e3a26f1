// What the fuzz targets share: a check that stops the run with a message
// libFuzzer keeps beside the crashing input, and temporary host directories
// to mount as drives of the test machine.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A broken property is a crash: libFuzzer saves the input that caused it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

// A new empty directory under TMPDIR (or /tmp), its real path; removed when
// the process ends.
std::string make_temporary_directory(const char* label);

// Writes a small file (the folders on its way must exist).
void write_host_file(const std::string& path, const std::string& contents);

}  // namespace fuzz
