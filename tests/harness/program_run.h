// A program of the virtual DOS run through dosrun on drives that are host
// directories: the one way the tests run a program with keys and read what
// it showed. Each run keeps its snapshots and its printer file in a
// temporary directory of its own, read into the outcome when it ends.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/host_process.h"
#include "tests/harness/snapshots.h"
#include "tests/harness/temporary_directory.h"

namespace harness {

// The host directories of the drives a run mounts, by letter.
using DriveMap = std::map<char, std::filesystem::path>;

// What a run is given beyond its drives and its program.
struct RunOptions {
    std::string keys;  // bytes of standard input: "\r" is Enter, "\0" + scan code a key
    std::string cwd;   // --cwd, empty: the program's drive at its root
    std::vector<std::string> arguments;    // the program's command line
    std::vector<std::string> environment;  // --env NAME=VALUE
    // --printer FILE; empty: a file of the run's own, read into
    // Outcome::printed (a file the test names may be a device, /dev/full).
    std::string printer = {};
    // --print-command 'CMD ARGS', besides the printer file; empty: none.
    std::string print_command = {};
    // NAME=VALUE set in dosrun's host environment over the test's own.
    std::vector<std::string> host_environment = {};
    // --disk L=DIR, in order: the drive's disks, in place of its --drive.
    std::vector<std::pair<char, std::filesystem::path>> disks = {};
};

struct Outcome {
    int status = -1;     // dosrun's exit status, 128 + a signal that ended it, -1: never started
    std::string errors;  // dosrun's standard error
    std::vector<Screen> screens;
    std::string printed;  // the bytes that reached the run's own printer file

    // The snapshot taken at the end.
    const Screen& last() const;
};

// The snapshot taken when the last keyboard read began: where a run whose
// keys ran out was waiting.
const Screen& at_last_read(const Outcome& outcome);

// dosrun's words for a run: --drive for each drive (--disk for each disk of
// options.disks, in place of its drive's --drive), --cwd (when not
// empty), --env, --screens SCREENS, --printer (options.printer, or
// own_printer when that is empty), --print-command (when given), then "--",
// the program and its arguments.
std::vector<std::string> dosrun_words(const DriveMap& drives, const std::string& program,
                                      const RunOptions& options,
                                      const std::filesystem::path& screens,
                                      const std::filesystem::path& own_printer);

// A run under way, for a test that acts while it runs; it is killed if it
// has not been waited for when the object goes.
class ProgramRun {
  public:
    // Starts PROGRAM (such as A:INSTALL) on the drives.
    ProgramRun(const DriveMap& drives, const std::string& program, const RunOptions& options,
               Keyboard keyboard = Keyboard::KEYS);
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // dosrun's process id, -1 when it could not be started.
    pid_t pid() const { return process_.pid(); }
    // With Keyboard::TYPED: more keys, and the end of them.
    bool type(const std::string& keys) { return process_.type(keys); }
    void end_keyboard() { process_.end_keyboard(); }
    // Waits until `count` snapshots have been taken (a snapshot is taken as
    // each keyboard read begins), for at most 20 s; false when they were not.
    bool wait_for_snapshots(size_t count) const;
    // Waits for dosrun's end and reads what the run left.
    Outcome wait();

  private:
    TemporaryDirectory files_;  // snapshots, the printer file
    bool own_printer_;
    Process process_;
};

// Runs PROGRAM on the drives to its end.
Outcome run_program(const DriveMap& drives, const std::string& program, const RunOptions& options);

}  // namespace harness
