// DOS's packed stamps read as local time in zones that change their offset:
// the instants on either side of a change, the hour a change forward skips
// and the hour a change back repeats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/host/dos_time.h"

namespace {

// The zones as POSIX rules, so that no zone file is needed.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* NEW_YORK = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* SYDNEY = "AEST-10AEDT,M10.1.0,M4.1.0/3";
constexpr const char* LORD_HOWE = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";  // half an hour
constexpr const char* UNIVERSAL = "UTC0";

// Sets TZ for one test and puts the one before back.
class ZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv("TZ");
        had_zone_ = before != nullptr;
        zone_before_ = had_zone_ ? before : "";
    }
    void TearDown() override {
        if (had_zone_) {
            setenv("TZ", zone_before_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void use_zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    bool had_zone_ = false;
    std::string zone_before_;
};

host::PackedStamp packed(int year, int month, int day, int hour, int minute, int second) {
    return host::PackedStamp{uint16_t(hour << 11 | minute << 5 | second / 2),
                             uint16_t((year - 1980) << 9 | month << 5 | day)};
}

TEST_F(ZoneTest, LocalTimesBecomeTheirInstants) {
    const struct {
        const char* edge;
        const char* zone;
        int year, month, day, hour, minute, second;
        time_t instant;
    } cases[] = {
        {"winter", BERLIN, 2024, 1, 15, 12, 0, 0, 1705316400},  // 11:00Z
        {"summer", BERLIN, 2024, 7, 15, 12, 0, 0, 1721037600},  // 10:00Z
        {"last before forward", BERLIN, 2024, 3, 31, 1, 58, 0, 1711846680},
        {"forward skips 02:00", BERLIN, 2024, 3, 31, 2, 0, 0, 1711846800},  // as 03:00
        {"forward skips 02:30", BERLIN, 2024, 3, 31, 2, 30, 0, 1711848600},
        {"first after forward", BERLIN, 2024, 3, 31, 3, 0, 0, 1711846800},
        {"last before back", BERLIN, 2024, 10, 27, 1, 58, 0, 1729987080},
        {"back repeats 02:00, first", BERLIN, 2024, 10, 27, 2, 0, 0, 1729987200},
        {"back repeats 02:58, first", BERLIN, 2024, 10, 27, 2, 58, 0, 1729990680},
        {"first after back", BERLIN, 2024, 10, 27, 3, 0, 0, 1729994400},
        {"forward, west of Greenwich", NEW_YORK, 2024, 3, 10, 2, 30, 0, 1710055800},
        {"back, west of Greenwich, first", NEW_YORK, 2024, 11, 3, 1, 30, 0, 1730611800},
        {"before back, west", NEW_YORK, 2024, 11, 3, 0, 58, 0, 1730609880},
        {"after back, west", NEW_YORK, 2024, 11, 3, 2, 0, 0, 1730617200},
        {"back in April, south", SYDNEY, 2024, 4, 7, 2, 30, 0, 1712417400},
        {"forward in October, south", SYDNEY, 2024, 10, 6, 2, 30, 0, 1728145800},
        {"half-hour back, first", LORD_HOWE, 2024, 4, 7, 1, 40, 0, 1712414400},
        {"half-hour forward", LORD_HOWE, 2024, 10, 6, 2, 10, 0, 1728142800},
        {"DOS's first second", UNIVERSAL, 1980, 1, 1, 0, 0, 0, 315532800},
        {"DOS's last second", UNIVERSAL, 2107, 12, 31, 23, 59, 58, 4354819198},
        {"month 13 carried over", UNIVERSAL, 2000, 13, 1, 0, 0, 0, 978307200},
        {"day 0 carried back", UNIVERSAL, 2000, 3, 0, 0, 0, 0, 951782400},
        {"day 30 of February, zoned", BERLIN, 2024, 2, 30, 12, 0, 0, 1709290800},
    };
    for (const auto& c : cases) {
        use_zone(c.zone);
        EXPECT_EQ(
            host::unpack_dos_stamp(packed(c.year, c.month, c.day, c.hour, c.minute, c.second)),
            c.instant)
            << c.edge;
    }
}

// Every local time of the days a zone changes its offset that the clock
// shows comes back as itself.
TEST_F(ZoneTest, EveryShownTimeOfAChangeDayRoundTrips) {
    const struct {
        const char* zone;
        int year, month, day;
        int skipped;  // two-minute steps the clock never shows that day
    } days[] = {
        {BERLIN, 2024, 3, 31, 30},  {BERLIN, 2024, 10, 27, 0},    {NEW_YORK, 2024, 3, 10, 30},
        {NEW_YORK, 2024, 11, 3, 0}, {SYDNEY, 2024, 4, 7, 0},      {SYDNEY, 2024, 10, 6, 30},
        {LORD_HOWE, 2024, 4, 7, 0}, {LORD_HOWE, 2024, 10, 6, 15}, {BERLIN, 1980, 1, 1, 0},
    };
    for (const auto& day : days) {
        use_zone(day.zone);
        int skipped = 0;
        for (int minutes = 0; minutes < 24 * 60; minutes += 2) {
            const host::PackedStamp stamp =
                packed(day.year, day.month, day.day, minutes / 60, minutes % 60, 0);
            const time_t instant = host::unpack_dos_stamp(stamp);
            struct tm local {};
            ASSERT_NE(localtime_r(&instant, &local), nullptr);
            if (local.tm_hour * 60 + local.tm_min != minutes) {
                ++skipped;  // a time a change forward skips: rows of its own above
                continue;
            }
            const host::PackedStamp back = host::pack_dos_stamp(instant);
            EXPECT_EQ(back.time, stamp.time) << day.zone << " minute " << minutes;
            EXPECT_EQ(back.date, stamp.date) << day.zone << " minute " << minutes;
        }
        EXPECT_EQ(skipped, day.skipped) << day.zone << " " << day.month << "-" << day.day;
    }
}

}  // namespace
