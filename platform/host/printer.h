// The printer behind PRN: the launcher's printer file and print command.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The printer. The bytes go where LauncherSettings::printer says: appended
// to its file, and piped to its command, which is started (without a shell,
// in a process group of its own, its standard output discarded, its
// standard error kept for the launcher to show at its end) at the first
// byte of a print job. A target that cannot be opened, started or written is
// a critical error, and so is a command that takes no bytes for the
// printer's timeout (ENV_PRINTER_TIMEOUT, "Not ready"): the user chooses to
// abort the program, retry, ignore (the bytes count as printed) or fail (the
// count that reached every target is given). Ctrl-C typed at the terminal
// meanwhile gives up the job and ends the program as DOS's Ctrl-C does.
// Without any target the bytes are dropped, as by a printer that takes
// everything.
size_t printer_write(const uint8_t* bytes, size_t count);

// Ends the print job: the command's input is closed and the command itself
// waited for (not what it left running). A command that exits non-zero or
// writes to its standard error failed the job: a critical error, whose retry
// sends the whole job again. One that does not end within the printer's
// timeout is not ready: retry waits again, the other answers end it and its
// process group. Nothing happens when no job is under way.
void printer_job_end();

}  // namespace host
