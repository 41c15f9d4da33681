// The wall clock of TZ: its calendar form against the C library's over five
// centuries, the moments of skipped, repeated and ordinary wall times, and a
// change of TZ taking effect at once.
#include "common/wall_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/tz_pin.h"

namespace {

void expect_library_fields(time_value t) {
    const std::time_t moment = t;
    std::tm tm;
    ASSERT_NE(localtime_r(&moment, &tm), nullptr);
    const broken_time bt = wall_time(t);
    SCOPED_TRACE(testing::Message() << "@" << t);
    EXPECT_EQ(bt.year, tm.tm_year);
    EXPECT_EQ(bt.month, tm.tm_mon);
    EXPECT_EQ(bt.day_of_month, tm.tm_mday);
    EXPECT_EQ(bt.hours, tm.tm_hour);
    EXPECT_EQ(bt.minutes, tm.tm_min);
    EXPECT_EQ(bt.seconds, tm.tm_sec);
    EXPECT_EQ(bt.day_of_week, tm.tm_wday);
    EXPECT_EQ(bt.daylight, tm.tm_isdst > 0 ? 1 : 0);
}

// Random moments from 1900 to 2400, and the seconds on both sides of every
// change of 2026, in zones with and without zone files and changes. Two
// threads read at once, as the agent's do.
TEST(WallClock, AgreesWithTheCLibrary) {
    for (const char* tz : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kathmandu",
                           "EST5EDT,M3.2.0,M11.1.0", "UTC0"}) {
        tz_pin zone(tz);
        SCOPED_TRACE(tz);
        auto reader = [](unsigned seed) {
            std::mt19937_64 rng(seed);
            for (int i = 0; i < 2000; ++i)
                expect_library_fields(-2208988800 + int64_t(rng() % (500ull * 365 * 86400)));
        };
        std::thread other(reader, 2);
        reader(1);
        other.join();
        for (time_value t = 1767225600; t < 1798761600; t += 3600) {
            const clock_span span = wall_clock_span(t);
            if (span.end >= 1798761600 || span.east_after == span.east) continue;
            expect_library_fields(span.end - 1);
            expect_library_fields(span.end);
        }
    }
}

// New York, 2026: 02:30 on 8 March is skipped (the jump at 07:00 UTC),
// 01:30 on 1 November comes twice (05:30 and 06:30 UTC), 12:00 once.
TEST(WallClock, MomentsOfSkippedRepeatedAndOrdinaryTimes) {
    tz_pin zone("America/New_York");
    const int64_t march_8 = 1772928000, november_1 = 1793491200;  // 00:00 of each, as calendar seconds
    struct example {
        const char* what;
        int64_t wall;
        int count;
        time_value first, second, jump;
    } examples[] = {
        {"skipped", march_8 + 2 * 3600 + 1800, 0, 0, 0, march_8 + 7 * 3600},
        {"first minute after the jump", march_8 + 3 * 3600, 1, march_8 + 7 * 3600, 0, 0},
        {"repeated", november_1 + 3600 + 1800, 2, november_1 + 5 * 3600 + 1800, november_1 + 6 * 3600 + 1800,
         0},
        {"ordinary", november_1 + 12 * 3600, 1, november_1 + 17 * 3600, 0, 0},
        {"a summer noon", march_8 + 100 * 86400 + 12 * 3600, 1, march_8 + 100 * 86400 + 16 * 3600, 0, 0},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.what);
        // Hints from far away and from nearby give the same moments.
        for (time_value hint_at : {time_value(0), e.wall}) {
            clock_span near = wall_clock_span(hint_at);
            const wall_moments m = wall_clock_moments(e.wall, &near);
            EXPECT_EQ(m.count, e.count);
            if (m.count >= 1) {
                EXPECT_EQ(m.first, e.first);
            } else {
                EXPECT_EQ(m.jump, e.jump);
            }
            if (m.count == 2) {
                EXPECT_EQ(m.second, e.second);
            }
        }
    }
}

TEST(WallClock, ANewTzTakesEffectAtOnce) {
    tz_pin zone("EST5EDT,M3.2.0,M11.1.0");
    const time_value july = 1782907200;  // 1 July 2026 12:00 UTC
    EXPECT_EQ(wall_clock_span(july).east, -4 * 3600);
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    EXPECT_EQ(wall_clock_span(july).east, 2 * 3600);
    EXPECT_EQ(wall_time(july).hours, 14);
}

}  // namespace
