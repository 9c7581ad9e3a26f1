// The print command of PRN's job as a host process: started, fed, ended or
// given up. Shared by printer.cpp, which holds the job and asks the user
// about its failures, and print_command.cpp, which runs the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

// The print command under way: its process (the leader of a process group
// of its own), our end of its input and of its standard error, and the
// job's bytes so far. The input is a socket rather than a pipe so that a
// command that quits early gives EPIPE on send (MSG_NOSIGNAL) instead of a
// SIGPIPE that would end the program. What the command writes to its
// standard error is kept away from the screen (printer_messages.h), and
// marks the job as failed: a command that complains has not printed the job
// as it should.
struct PrintJob {
    pid_t pid = -1;
    int input = -1;
    int errors = -1;
    bool failed = false;      // the command could not be started or stopped reading
    bool not_ready = false;   // it took no bytes for the printer's timeout
    bool stalled = false;     // the user is being asked about a command that hangs
    bool complained = false;  // it wrote to its standard error
    bool answered = false;    // the user let a failure of this job pass already
    std::string sent;         // the job so far: a retry sends it all again
};
// The job under way; a fresh PrintJob{} when there is none.
PrintJob& print_job();

// Gives up the job under way: the command's process group is killed (the
// command, and whatever it left running), what it said kept, and the job
// forgotten.
void abandon_job();

// Starts the print command, in a process group of its own, with its input
// connected to the job's input and its standard error to its errors. The
// command's start is confirmed through a close-on-exec pipe: it closes
// without a byte when execvp succeeds, and carries errno when it fails.
bool start_command(const std::vector<std::string>& command);

enum class Sent { ALL, FAILED, NOT_READY };

// Sends bytes to the command, keeping its complaints meanwhile so that it
// never waits on a full standard error while this waits on its input. done
// counts what it took; a command that takes nothing for the printer's
// timeout is not ready.
Sent send_all(const uint8_t* bytes, size_t count, size_t& done);

enum class JobEnd { PRINTED, FAILED, NOT_READY };

// Ends the command's process: its input closed, its complaints kept, its own
// end waited for (not that of what it left running, which may hold its
// standard error for long after). PRINTED when it ended with status 0 and
// said nothing on its standard error; NOT_READY when it did not end within
// the printer's timeout (it is then still the job's, to be waited for again
// or given up).
JobEnd end_command();

// Sends the bytes to the print command, starting it (and sending the job so
// far) when none runs; gives how many it took, 0 once the job has failed.
size_t command_write(const std::vector<std::string>& command, const uint8_t* bytes, size_t count);

}  // namespace host
