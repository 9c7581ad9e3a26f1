// The usage log the benchmarks and tests read (usage_log.cpp): one line per
// program of the machine, dosrun included, as it ends, and one for each disk
// reset a program asks for, in the order they happen.
#pragma once

#include <string>

namespace host {

// Appends this process's own peak memory and processor time to the usage
// log (ENV_USAGE_LOG) under NAME, when the log is kept.
void log_own_usage(const std::string& name);

// Appends "NAME reset-disks" to the usage log, when it is kept.
void log_disk_reset(const std::string& name);

}  // namespace host
