// The printer: PRN's bytes to the launcher's printer file and print command,
// with DOS's critical error when either fails or the command hangs.
#include "platform/host/printer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/critical_error.h"
#include "platform/host/print_job.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"

namespace host {
namespace {

const char PRINTER_FAULT[] = "Write fault error writing device PRN";
const char PRINTER_NOT_READY[] = "Not ready error writing device PRN";

size_t file_write(const std::string& path, const uint8_t* bytes, size_t count) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t written = write(fd, bytes + done, count - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (written == 0) {
            break;
        }
        done += size_t(written);
    }
    close(fd);
    return done;
}

}  // namespace

size_t printer_write(const uint8_t* bytes, size_t count) {
    // A printer may keep the program waiting for a long time: what the
    // program wrote before printing ("PRINTING . . .") must be on the
    // terminal meanwhile.
    terminal_flush();
    const PrinterTarget& target = launcher_settings().printer;
    size_t done = 0;
    for (;;) {
        size_t accepted = count - done;
        if (!target.file.empty()) {
            accepted = std::min(accepted, file_write(target.file, bytes + done, count - done));
        }
        if (!target.command.empty()) {
            accepted =
                std::min(accepted, command_write(target.command, bytes + done, count - done));
        }
        done += accepted;
        if (done == count) {
            return count;
        }
        // A printer that takes nothing more, or nothing for a while, is
        // DOS's critical error: the user is told, and decides. Told once:
        // the job's end asks no more (and finds nothing to ask after an
        // Abort, which gives up a command that hangs).
        const bool not_ready = print_job().not_ready;
        print_job().not_ready = false;
        print_job().answered = true;
        print_job().stalled = not_ready;
        const CriticalAction action =
            ask_critical_error(not_ready ? PRINTER_NOT_READY : PRINTER_FAULT);
        print_job().stalled = false;
        switch (action) {
        case CriticalAction::RETRY:
            print_job().answered = false;
            if (!target.command.empty() && print_job().failed) {
                // The command again, from the start of the job.
                end_command();
                print_job().failed = false;
                print_job().complained = false;
            }
            break;
        case CriticalAction::IGNORE:
            return count;
        case CriticalAction::FAIL:
            return done;
        }
    }
}

void printer_job_end() {
    if (print_job().stalled) {
        // An Abort or a Ctrl-C while the user was asked about a command
        // that hangs: it is given up, never waited for again.
        abandon_job();
        return;
    }
    const std::vector<std::string>& command = launcher_settings().printer.command;
    while (print_job().pid >= 0 || print_job().failed) {
        const JobEnd end = end_command();
        if (end == JobEnd::NOT_READY) {
            // A command that does not end once it has the whole job: the
            // printer is not ready. Retry waits for it again; the other
            // answers give it up.
            print_job().stalled = true;
            const CriticalAction action = ask_critical_error(PRINTER_NOT_READY);
            print_job().stalled = false;
            if (action == CriticalAction::RETRY) {
                continue;
            }
            abandon_job();
            break;
        }
        if (end == JobEnd::PRINTED || print_job().answered) {
            break;  // printed, or the user was told already
        }
        // The command failed the job: DOS's critical error, as for a printer
        // that cannot be written. The job is taken out of reach first, so
        // that an Abort, which closes every file, finds none under way.
        PrintJob failed = std::move(print_job());
        print_job() = PrintJob{};
        if (ask_critical_error(PRINTER_FAULT) != CriticalAction::RETRY || command.empty()) {
            break;
        }
        const std::string job = std::move(failed.sent);
        size_t done = 0;
        if (!start_command(command) ||
            send_all(reinterpret_cast<const uint8_t*>(job.data()), job.size(), done) != Sent::ALL) {
            print_job().failed = true;
        }
        print_job().sent = job;
    }
    print_job() = PrintJob{};
}

}  // namespace host
