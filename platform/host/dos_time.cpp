// DOS's packed dates and times over the host's local time.
#include "platform/host/dos_time.h"

namespace host {

PackedStamp pack_dos_stamp(time_t when) {
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) {
        return PackedStamp{0, uint16_t(1 << 5 | 1)};
    }
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        return PackedStamp{0, uint16_t(1 << 5 | 1)};  // 1 January 1980, midnight
    }
    if (year > 2107) {
        return PackedStamp{uint16_t(23 << 11 | 59 << 5 | 29), uint16_t(127 << 9 | 12 << 5 | 31)};
    }
    // tm_sec may be 60 for a leap second; DOS's two-second units stop at 29.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    const uint16_t time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
    const uint16_t date = uint16_t((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    return PackedStamp{time, date};
}

time_t unpack_dos_stamp(PackedStamp stamp) {
    struct tm local {};
    local.tm_year = (stamp.date >> 9) + 80;
    local.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    local.tm_mday = stamp.date & 0x1F;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = (stamp.time >> 5) & 0x3F;
    local.tm_sec = (stamp.time & 0x1F) * 2;
    local.tm_isdst = -1;
    return mktime(&local);
}

}  // namespace host
