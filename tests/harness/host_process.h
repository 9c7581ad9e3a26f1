// Host processes the tests start: dosrun above all, and the kit's programs
// started without it. A process gets its keys on standard input from a file
// (or a pipe that never delivers), its standard output and error go to files,
// and its host environment is the test's own with some names set, or only
// the names given.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/temporary_directory.h"

namespace harness {

// What a process reads from its standard input.
enum class Keyboard {
    KEYS,         // the keys, then the end of input
    SILENT_PIPE,  // a pipe that stays open and never delivers: a run the test ends
    TYPED,        // a pipe: the keys, then what the test types (Process::type)
                  // until it ends the keyboard
};

// The host environment a process starts with, before Command::environment.
enum class Environment {
    INHERITED,  // the test's own
    EMPTY,      // nothing
};

// How one host process is started.
struct Command {
    std::vector<std::string> argv;  // argv[0] is the program's host path
    std::string keys = {};          // its standard input with Keyboard::KEYS
    Keyboard keyboard = Keyboard::KEYS;
    // NAME=VALUE entries set over the base, each in place of the same name.
    std::vector<std::string> environment = {};
    Environment base = Environment::INHERITED;
    // A limit on the size of a file it writes (RLIMIT_FSIZE), with SIGXFSZ
    // ignored so that a write past it fails; -1: no limit.
    long long file_size_limit = -1;
};

// How a process ended.
struct Ended {
    int status = -1;     // its exit status, 128 + the signal that ended it, -1 when never started
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string output;  // its standard output
    std::string errors;  // its standard error
};

// A started process. A watchdog alarm ends one that is still running after
// two minutes, so that a stuck run fails its test instead of hanging it; a
// process that is still running when the object goes is killed.
class Process {
  public:
    explicit Process(const Command& command);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Its process id, -1 when it could not be started.
    pid_t pid() const { return pid_; }
    // Writes keys into a TYPED keyboard; false when it is no longer open.
    bool type(const std::string& keys);
    // Closes a TYPED keyboard: the input ends once what was typed is read.
    void end_keyboard();
    // Waits for its end, once.
    Ended wait();

  private:
    TemporaryDirectory files_;  // keys, output, errors
    pid_t pid_ = -1;
    int silent_pipe_ = -1;  // the write end with a pipe keyboard, closed after the end
    bool waited_ = false;
};

// Starts the command and waits for its end.
Ended run(const Command& command);

// dosrun's command: the launcher, then the words of its command line.
Command dosrun_command(const std::vector<std::string>& words);

// The first child of a process, 0 when it has none (yet).
pid_t first_child_of(pid_t parent);

// True once the process has ended (gone, or a zombie not yet reaped), looked
// at every 10 ms for up to that many looks.
bool has_ended(pid_t pid, int looks);

}  // namespace harness
