// The terminal's foreground between the launcher and its child's group.
#include "platform/host/terminal_handover.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace host {
namespace {

// True while this process has made a child's group the terminal's
// foreground, so that the terminal must be taken back.
volatile sig_atomic_t g_terminal_handed_on = 0;

// tcsetpgrp from a process that is not in the foreground group raises
// SIGTTOU, which is held off for the call.
void set_terminal_foreground(pid_t group) {
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(STDIN_FILENO, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void hand_terminal_to(pid_t group) {
    set_terminal_foreground(group);
    g_terminal_handed_on = 1;
}

void reclaim_terminal() {
    if (g_terminal_handed_on) {
        set_terminal_foreground(::getpgrp());
        g_terminal_handed_on = 0;
    }
}

}  // namespace host
