// Counts and limits that a test takes from its environment, so that a
// benchmark can run it longer than the suite does.
#pragma once

namespace harness {

// A positive whole number from the environment variable, or fallback when it
// is unset or not positive.
int positive_setting(const char* name, int fallback);

}  // namespace harness
