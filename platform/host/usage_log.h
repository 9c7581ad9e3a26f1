// The usage log the benchmarks read (usage_log.cpp): one line per program
// of the machine, dosrun included, as it ends.
#pragma once

#include <string>

namespace host {

// Appends this process's own peak memory and processor time to the usage
// log (ENV_USAGE_LOG) under NAME, when the log is kept.
void log_own_usage(const std::string& name);

}  // namespace host
