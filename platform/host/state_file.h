// The state file: how the machine travels from a parent to the child it
// starts (LauncherSettings, SystemState and ExecRequest) and back when the
// child ends (SystemState and ExecOutcome).
//
// Binary, little-endian: the magic "TMDOSSTF", a 16-bit version, a kind byte,
// then the records, each field in the order of its record. Texts and byte
// strings are a 32-bit length and the bytes. Decoding checks every length
// against what remains and against the machine's own limits, and rejects a
// file with bytes left over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/exec_records.h"
#include "platform/host/system_state.h"

namespace host::state_file {

constexpr uint16_t VERSION = 7;
// No state file is this large; a bigger one is damaged.
constexpr size_t MAX_FILE_BYTES = 16u << 20;

enum class Kind : uint8_t { REQUEST = 1, OUTCOME = 2 };

// The file a parent writes for the child it starts.
std::vector<uint8_t> encode_request(const LauncherSettings& settings, const SystemState& state,
                                    const ExecRequest& request);

// The file a child writes back when it ends.
std::vector<uint8_t> encode_outcome(const SystemState& state, const ExecOutcome& outcome);

// Each gives false with a reason in error, and its outputs untouched, when
// the bytes are not a complete state file of that kind.
bool decode_request(const std::vector<uint8_t>& bytes, LauncherSettings& settings,
                    SystemState& state, ExecRequest& request, std::string& error);
bool decode_outcome(const std::vector<uint8_t>& bytes, SystemState& state, ExecOutcome& outcome,
                    std::string& error);

// The kind a file says it is, or false when it does not start as a state file.
bool peek_kind(const std::vector<uint8_t>& bytes, Kind& kind);

// Writes the bytes to a new file beside path (mode 0600) and renames it over
// path, so that a reader sees the old file or the whole new one.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Reads a whole file of at most MAX_FILE_BYTES.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace host::state_file
