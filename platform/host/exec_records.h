// What a parent hands the child it starts besides the machine state, and
// what the child hands back when it ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/command_line.h"

namespace host {

// What a parent hands a child at load-and-execute, besides SystemState.
struct ExecRequest {
    std::string program_path;           // full DOS path: "A:\GRADE1.COM"
    std::vector<uint8_t> environment;   // entries, empty entry, no program path
    std::vector<uint8_t> command_tail;  // count byte, text, carriage return (128 bytes at most)
    std::array<uint8_t, dos::FCB_SIZE> fcb1{};
    std::array<uint8_t, dos::FCB_SIZE> fcb2{};
    bool operator==(const ExecRequest&) const = default;
};

// What a child hands back when it ends.
struct ExecOutcome {
    uint8_t return_code = 0;
    uint8_t termination_type = 0;  // 0 normal, 1 Ctrl-C, 2 abnormal end
    bool operator==(const ExecOutcome&) const = default;
};

}  // namespace host
