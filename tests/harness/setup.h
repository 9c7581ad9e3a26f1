// Whether this machine was set up to run every test, and what a test does
// when a tool or DOS machine of that set-up is missing: a machine that was
// set up fails the test, any other skips it with a line that
// scripts/skipped.sh gathers into the run's summary.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace harness {

// True when the environment variable CI is set and not empty, or when
// scripts/deps.sh has run in this source tree (it leaves .deps-done at the
// top of the tree when everything it installs is there).
bool setup_required();

// Why a missing piece of the set-up fails here: the piece, and what makes
// the set-up required.
std::string missing_setup_failure(const std::string& what);

}  // namespace harness

// Ends the test for a missing tool or DOS machine: a failure where the
// set-up is required, a skip ("not set up: WHAT") elsewhere.
#define MISSING_SETUP(what)                                                                        \
    do {                                                                                           \
        const std::string missing_what = (what);                                                   \
        if (::harness::setup_required()) {                                                         \
            FAIL() << ::harness::missing_setup_failure(missing_what);                              \
        }                                                                                          \
        GTEST_SKIP() << "not set up: " << missing_what;                                            \
    } while (false)
