// DOS's character devices: CON (the keyboard and the screen), NUL, AUX and
// PRN. A device is named by its name part in any directory, with or without
// an extension ("C:\GRADES\PRN.TXT" is the printer), as on DOS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/dos_names.h"

namespace host {

// LPT1 is another name of PRN, COM1 of AUX. There is no serial port: AUX
// takes every byte and reads as the end of input, like NUL.
enum class Device : uint8_t { NONE, CON, NUL, AUX, PRN };

// The device a name stands for (only its first eight bytes count), or NONE.
Device device_for_name(const DosName& name);

// The device's own name, "CON", "NUL", "AUX" or "PRN".
const char* device_name(Device device);

// Reads up to count bytes. CON gives keyboard bytes up to and including a
// carriage return, or fewer at the end of redirected input; the others give
// nothing (the end of the file).
size_t device_read(Device device, uint8_t* buffer, size_t count);

// Writes count bytes and gives how many the device took. CON writes each byte
// through the console; NUL and AUX take everything; PRN sends the bytes
// unchanged to the printer (see printer_write).
size_t device_write(Device device, const uint8_t* bytes, size_t count);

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
