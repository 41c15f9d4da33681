// Time conversion: breakdown in local standard time, Julian day numbers, the
// inverse conversion and the texts, each under a pinned TZ.
#include "common/timeconv.h"
#include "support/tz_pin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Pins TZ for one test and puts the caller's TZ back afterwards.
class TimeTest : public testing::Test {
  protected:
    void set_tz(const char* tz) { zone_.set(tz); }

  private:
    tz_pin zone_{"UTC0"};
};

struct zone_case {
    const char* tz;
    int32_t offset;
};
// West of UTC, east of UTC on a half hour, and a zone with summer time that
// must never be applied.
const zone_case ZONES[] = {{"UTC0", 0}, {"AAA1", 3600}, {"IST-5:30", -19800}, {"EST5EDT", 18000}};

broken_time make_broken(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0) {
    broken_time bt{};
    bt.year = int16_t(year - 1900);
    bt.month = int16_t(month - 1);
    bt.day_of_month = int16_t(day);
    bt.hours = int16_t(hours);
    bt.minutes = int16_t(minutes);
    bt.seconds = int16_t(seconds);
    return bt;
}

broken_time library_broken(const std::tm& tm) {
    broken_time bt =
        make_broken(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    bt.day_of_week = int16_t(tm.tm_wday);
    bt.day_of_year = int16_t(tm.tm_yday);
    return bt;
}

std::string fields(const broken_time& bt) {
    char text[96];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d", bt.year + 1900,
                  bt.month + 1, bt.day_of_month, bt.hours, bt.minutes, bt.seconds, bt.day_of_week,
                  bt.day_of_year, bt.daylight);
    return text;
}

TEST_F(TimeTest, ZoneOffsetIsStandardTimeAndFollowsTz) {
    for (const zone_case& zone : ZONES) {
        set_tz(zone.tz);
        EXPECT_EQ(time_zone_offset(), zone.offset) << zone.tz;
    }
    // Summer time is never applied: a July moment breaks down as in winter.
    set_tz("EST5EDT");
    EXPECT_EQ(fields(local_time(1720112400)), "2024-07-04 12:00:00 wday 4 yday 185 dst 0");
}

TEST_F(TimeTest, LocalTimeBreaksDownEveryField) {
    struct {
        const char* tz;
        time_value t;
        const char* expected;
    } cases[] = {
        {"UTC0", 0, "1970-01-01 00:00:00 wday 4 yday 0 dst 0"},
        {"AAA1", 0, "1969-12-31 23:00:00 wday 3 yday 364 dst 0"},
        {"UTC0", -1, "1969-12-31 23:59:59 wday 3 yday 364 dst 0"},
        {"UTC0", 951782400, "2000-02-29 00:00:00 wday 2 yday 59 dst 0"},
        // Past the end of a signed 32-bit count of seconds.
        {"UTC0", 2147483648, "2038-01-19 03:14:08 wday 2 yday 18 dst 0"},
        {"IST-5:30", 2190499200, "2039-06-01 05:30:00 wday 3 yday 151 dst 0"},
        {"UTC0", 2214131445, "2040-02-29 12:30:45 wday 3 yday 59 dst 0"},
        // 2100 is no leap year: 28 February is followed by 1 March.
        {"UTC0", 4107542399, "2100-02-28 23:59:59 wday 0 yday 58 dst 0"},
        {"UTC0", 4107542400, "2100-03-01 00:00:00 wday 1 yday 59 dst 0"},
        {"UTC0", 4133923200, "2100-12-31 08:00:00 wday 5 yday 364 dst 0"},
        // Beyond what the record's year holds: its last second.
        {"UTC0", TIME_NEVER, "34667-12-31 23:59:59 wday 2 yday 364 dst 0"},
    };
    for (const auto& c : cases) {
        set_tz(c.tz);
        EXPECT_EQ(fields(local_time(c.t)), c.expected) << c.tz << " t=" << c.t;
    }
}

// The C library's own UTC breakdown is the reference for a spread of moments
// from 1901 to 11900 in every zone, and make_time must undo local_time.
TEST_F(TimeTest, LocalTimeAgreesWithLibraryAndMakeTimeInvertsIt) {
    const time_value first = -2177452800 + 86400;  // 2 January 1901
    const time_value last = 313392067200;          // 1 January 11901
    for (const zone_case& zone : ZONES) {
        set_tz(zone.tz);
        for (time_value t = first; t < last - 2 * 86400; t += 28504453) {  // about 330 days
            SCOPED_TRACE(testing::Message() << zone.tz << " t=" << t);
            const broken_time bt = local_time(t);
            const std::time_t utc = std::time_t(t - zone.offset);
            std::tm ref{};
            ASSERT_NE(gmtime_r(&utc, &ref), nullptr);
            ASSERT_EQ(fields(bt), fields(library_broken(ref)));
            ASSERT_EQ(make_time(bt), t);
        }
    }
}

// Walks every day from 1901 to 2500: day numbers rise by one a day, weekdays
// cycle, and the round trip holds at a second before midnight.
TEST_F(TimeTest, DayByDayCalendarIsContinuous) {
    set_tz("IST-5:30");
    time_value t = -2177452800 - 19800 + 86399;  // 1 January 1901, 23:59:59 local
    broken_time previous = local_time(t);
    int32_t previous_day = day_number(previous);
    ASSERT_NE(previous_day, -1);
    for (t += 86400; t < 16756761600; t += 86400) {
        const broken_time bt = local_time(t);
        const int32_t day = day_number(bt);
        ASSERT_EQ(day, previous_day + 1) << fields(bt);
        ASSERT_EQ(bt.day_of_week, (previous.day_of_week + 1) % 7) << fields(bt);
        ASSERT_EQ(bt.day_of_year, bt.year == previous.year ? previous.day_of_year + 1 : 0) << fields(bt);
        ASSERT_EQ(make_time(bt), t) << fields(bt);
        previous = bt;
        previous_day = day;
    }
}

TEST_F(TimeTest, DayNumberTable) {
    struct {
        broken_time bt;
        int32_t expected;
    } cases[] = {
        {make_broken(1970, 1, 1), 2440587},
        {make_broken(1990, 3, 1), 2447951},
        {make_broken(1992, 2, 29), 2448681},
        {make_broken(2000, 1, 1), 2451544},
        {make_broken(2100, 2, 28), 2488127},
        {make_broken(2100, 3, 1), 2488128},
        // The day is not compared with the month's length.
        {make_broken(1990, 2, 31), 2447953},
        {make_broken(1990, 3, 3), 2447953},
        // Out of range.
        {make_broken(1990, 3, 0), -1},
        {make_broken(1990, 3, 32), -1},
        {make_broken(1990, 13, 1), -1},
        {make_broken(1990, 0, 1), -1},
        {make_broken(1900, 6, 1), -1},
        {make_broken(11901, 1, 1), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(day_number(c.bt), c.expected) << fields(c.bt);
}

TEST_F(TimeTest, DaySecondsAndMakeTime) {
    set_tz("AAA1");
    EXPECT_EQ(day_seconds(make_broken(1990, 1, 1, 9, 5, 30)), 9 * 3600 + 5 * 60 + 30 + 3600);
    EXPECT_EQ(make_time(local_time(0)), 0);

    set_tz("UTC0");
    EXPECT_EQ(make_time(make_broken(2005, 1, 1)), 1104537600);
    EXPECT_EQ(make_time(make_broken(2106, 2, 7, 6, 28, 16)), 4294967296);

    // East of UTC the seconds of the day can be -1 without any error.
    set_tz("CET-1");
    EXPECT_EQ(day_seconds(make_broken(2000, 1, 1, 0, 59, 59)), -1);
    EXPECT_EQ(make_time(make_broken(2000, 1, 1, 0, 59, 59)), 946684799);

    const broken_time bad[] = {
        make_broken(1990, 1, 1, 0, 60, 0),
        make_broken(1990, 1, 1, 0, 0, 60),
        make_broken(1990, 1, 1, 24, 0, 0),
        make_broken(1990, 1, 1, -1, 0, 0),
    };
    for (const broken_time& bt : bad) {
        EXPECT_EQ(day_seconds(bt), -1) << fields(bt);
        EXPECT_EQ(make_time(bt), -1) << fields(bt);
    }
    EXPECT_EQ(make_time(make_broken(1990, 1, 32)), -1);
    EXPECT_EQ(make_time(make_broken(1990, 13, 1)), -1);
}

TEST_F(TimeTest, TextsOfDateAndTime) {
    struct {
        const char* tz;
        time_value t;
        const char* date_time;
    } cases[] = {
        {"UTC0", 0, "01-Jan-1970 00:00:00"},
        {"UTC0", 637491900, "15-Mar-1990 09:05:00"},
        {"EST5EDT", 1720112400, "04-Jul-2024 12:00:00"},
        {"UTC0", 4107542400, "01-Mar-2100 00:00:00"},
    };
    for (const auto& c : cases) {
        set_tz(c.tz);
        char date_time[21], date[12], time[9];
        format_date_time(date_time, c.t);
        format_date(date, c.t);
        format_time(time, c.t);
        EXPECT_STREQ(date_time, c.date_time);
        EXPECT_EQ(std::string(date) + " " + time, c.date_time);
    }
}

TEST_F(TimeTest, FiveDigitYearsAreCutToTheBuffers) {
    char date_time[21], date[12];
    format_date_time(date_time, TIME_NEVER);
    format_date(date, TIME_NEVER);
    EXPECT_EQ(std::strlen(date_time), 20u);
    EXPECT_STREQ(date, "31-Dec-3466");
}

}  // namespace
