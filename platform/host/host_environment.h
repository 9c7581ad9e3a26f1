// Every host environment variable the kit's host programs read or set.
//
// A program of the virtual DOS receives a host environment holding only the
// place of its machine state, the launcher's pipe of life (and the usage log
// and the printer's timeout below, when they are set);
// nothing of the host's own environment (PATH included) ever reaches it.
#pragma once

namespace host {

// The state file a child reads its machine from and writes it back to.
constexpr const char* ENV_DOS_STATE = "TALLYMARK_DOS_STATE";

// The number of the descriptor that tells a program whether the launcher
// of its machine still runs (launcher_alive.h); handed on to every child.
constexpr const char* ENV_LAUNCHER_ALIVE = "TALLYMARK_LAUNCHER_ALIVE";

// How many seconds (a decimal number; 30 when unset) a print command may take
// no bytes, or not end once its job is complete, before the printer counts
// as not ready. Handed on to every child.
constexpr const char* ENV_PRINTER_TIMEOUT = "TALLYMARK_PRINTER_TIMEOUT";

// Where dosrun makes its private directory for state files (default /tmp).
constexpr const char* ENV_TEMPORARY_DIRECTORY = "TMPDIR";

// When set, a file that every program of the machine, dosrun included,
// appends one line to as it ends: "NAME MAXRSS_KIB CPU_US" (its own peak
// resident memory, user and system time), and "NAME reset-disks" at each
// disk reset it asks for. The benchmarks and tests read it; it is handed on
// to every child.
constexpr const char* ENV_USAGE_LOG = "TALLYMARK_USAGE_LOG";

}  // namespace host
