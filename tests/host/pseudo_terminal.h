// A pseudo-terminal of the test's own as standard input, for the host tests
// that need a keyboard that is a terminal: what a person types is written on
// its controlling side, `controller`.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace host_tests {

enum class TerminalModes { AS_OPENED, RAW };

class PseudoTerminalInput {
  public:
    // Puts the terminal on standard input, the old one kept for restore().
    void open_as_stdin(TerminalModes modes) {
        controller = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(controller, 0);
        ASSERT_EQ(grantpt(controller), 0);
        ASSERT_EQ(unlockpt(controller), 0);
        const int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        if (modes == TerminalModes::RAW) {
            termios raw{};
            tcgetattr(terminal, &raw);
            cfmakeraw(&raw);
            tcsetattr(terminal, TCSANOW, &raw);
        }
        saved_stdin = dup(STDIN_FILENO);
        dup2(terminal, STDIN_FILENO);
        close(terminal);
    }
    // Standard input as it was, and the terminal closed.
    void restore() {
        if (saved_stdin >= 0) {
            dup2(saved_stdin, STDIN_FILENO);
            close(saved_stdin);
            saved_stdin = -1;
        }
        if (controller >= 0) {
            close(controller);
            controller = -1;
        }
    }

    int controller = -1;

  private:
    int saved_stdin = -1;
};

}  // namespace host_tests
