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
// unchanged to the printer (see printer_write, printer.h).
size_t device_write(Device device, const uint8_t* bytes, size_t count);

}  // namespace host
