// DOS's packed dates and times over the host's local time.
//
// Local time is read with localtime_r alone: mktime looks at the time zone
// file again on every call (a stat of /etc/localtime when TZ is not set),
// which costs a system call for each stamp set, and its choice between the
// two instants of a local time that a change back from summer time repeats
// depends on its first guess.
#include "platform/host/dos_time.h"

namespace host {
namespace {

constexpr time_t SECONDS_PER_DAY = 24 * 60 * 60;

// The offset from universal time in force at when, in seconds east.
bool offset_at(time_t when, long& offset) {
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) {
        return false;
    }
    offset = local.tm_gmtoff;
    return true;
}

}  // namespace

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
    struct tm fields {};
    fields.tm_year = (stamp.date >> 9) + 80;
    fields.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    fields.tm_mday = stamp.date & 0x1F;
    fields.tm_hour = stamp.time >> 11;
    fields.tm_min = (stamp.time >> 5) & 0x3F;
    fields.tm_sec = (stamp.time & 0x1F) * 2;
    // The local time's fields counted as if they were universal time; the
    // instant wanted lies one offset from it.
    const time_t as_universal = timegm(&fields);
    // Within a day either side, the zone changes its offset at most once:
    // the instant is as_universal less the offset before that change or the
    // one after it, whichever is in force at the instant it gives.
    long before = 0;
    long after = 0;
    if (!offset_at(as_universal - SECONDS_PER_DAY, before) ||
        !offset_at(as_universal + SECONDS_PER_DAY, after)) {
        return as_universal;
    }
    const time_t by_before = as_universal - before;
    const time_t by_after = as_universal - after;
    long found = 0;
    const bool before_holds = offset_at(by_before, found) && found == before;
    const bool after_holds = offset_at(by_after, found) && found == after;
    if (before_holds && after_holds) {
        // Turned back: the clock showed this time twice; the first is taken.
        return by_before < by_after ? by_before : by_after;
    }
    if (after_holds) {
        return by_after;
    }
    // Either no change, or one put forward over this time, which the clock
    // never showed: read with the offset before the change, it is the moment
    // the clock would have shown it had it not been put forward.
    return by_before;
}

}  // namespace host
