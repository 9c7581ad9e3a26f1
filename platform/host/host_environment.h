// Every host environment variable the kit's host programs read or set.
//
// A program of the virtual DOS receives a host environment holding exactly
// one of them, the place of its machine state; nothing of the host's own
// environment (PATH included) ever reaches it.
#pragma once

namespace host {

// The state file a child reads its machine from and writes it back to.
constexpr const char* ENV_DOS_STATE = "TALLYMARK_DOS_STATE";

// Where dosrun makes its private directory for state files (default /tmp).
constexpr const char* ENV_TEMPORARY_DIRECTORY = "TMPDIR";

}  // namespace host
