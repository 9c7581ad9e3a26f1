// Dates and times in DOS's packed words, from and to host time stamps.
#pragma once

#include <cstdint>
#include <ctime>

namespace host {

struct PackedStamp {
    uint16_t time;  // hour << 11 | minute << 5 | second / 2
    uint16_t date;  // (year - 1980) << 9 | month << 5 | day
};

// The local time of a host time stamp in DOS's words. A time before 1980 or
// after 2107, which DOS cannot hold, gives the nearest one it can.
PackedStamp pack_dos_stamp(time_t when);

// The host time stamp of DOS's words, read as local time. Out-of-range fields
// (month 13, day 0) are carried over as the C library normalises them.
time_t unpack_dos_stamp(PackedStamp stamp);

}  // namespace host
