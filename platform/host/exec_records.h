// What a parent hands the child it starts besides the machine state, and
// what the child hands back when it ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/command_line.h"

namespace host {

// A DOS process's handle table; a child inherits its parent's files from the
// first handle after the standard ones, which are its own.
constexpr size_t HANDLE_COUNT = 20;
constexpr uint8_t FIRST_INHERITED_HANDLE = 5;

// An open file of the parent that the child inherits on the same handle, as
// DOS hands a child every handle not opened with the no-inherit bit: the
// host descriptor is the parent's open file itself, which both share (and
// with it a hold on the file), and the file pointer goes with it.
struct InheritedFile {
    uint8_t handle = 0;    // 5 to 19: the standard handles are the child's own
    int32_t fd = -1;       // the descriptor, open in the child under the same number
    uint8_t access = 0;    // DOS's access code: read, write, or both
    int64_t position = 0;  // the file pointer (negative after a seek before the start)
    bool operator==(const InheritedFile&) const = default;
};

// What a parent hands a child at load-and-execute, besides SystemState.
struct ExecRequest {
    std::string program_path;           // full DOS path: "A:\GRADE1.COM"
    std::vector<uint8_t> environment;   // entries, empty entry, no program path
    std::vector<uint8_t> command_tail;  // count byte, text, carriage return (128 bytes at most)
    std::array<uint8_t, dos::FCB_SIZE> fcb1{};
    std::array<uint8_t, dos::FCB_SIZE> fcb2{};
    std::vector<InheritedFile> files;  // by handle, at most one each
    bool operator==(const ExecRequest&) const = default;
};

// What a child hands back when it ends.
struct ExecOutcome {
    uint8_t return_code = 0;
    uint8_t termination_type = 0;  // 0 normal, 1 Ctrl-C, 2 abnormal end
    bool operator==(const ExecOutcome&) const = default;
};

}  // namespace host
