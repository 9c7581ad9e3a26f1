#include "tests/harness/settings.h"

#include <cstdlib>

namespace harness {

int positive_setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

}  // namespace harness
