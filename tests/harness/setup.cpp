/*
 * Checks the environment and the source tree afresh on each call to decide whether a missing tool
 * fails a test, and words that failure, naming CI as the reason when both signs are present.
 */
#include "tests/harness/setup.h"

#include <cstdlib>
#include <filesystem>

#include "tests/harness/build_tree.h"

namespace harness {

namespace {

bool ci_set() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

bool deps_done() {
    return std::filesystem::exists(source_dir() / ".deps-done");
}

}  // namespace

bool setup_required() {
    return ci_set() || deps_done();
}

std::string missing_setup_failure(const std::string& what) {
    return what + ": required here, because " +
           (ci_set() ? std::string("CI is set") : std::string("scripts/deps.sh has run")) +
           " (scripts/deps.sh installs it)";
}

}  // namespace harness
