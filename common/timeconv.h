// Time values (signed 64-bit seconds since 1970 UTC) and their calendar form in
// local standard time (the value less the zone's standard offset; daylight
// saving is never applied), with the date and time texts the log prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

using time_value = int64_t;
constexpr time_value TIME_NEVER = INT64_MAX;  // an event with no next occurrence

struct broken_time {
    int16_t seconds;       // 0..59
    int16_t minutes;       // 0..59
    int16_t hours;         // 0..23
    int16_t day_of_month;  // 1..31
    int16_t month;         // 0..11, 0 = January
    int16_t year;          // years since 1900
    int16_t day_of_week;   // 0 = Sunday
    int16_t day_of_year;   // 0 = 1 January
    int16_t daylight;      // 1 under daylight saving on the local wall clock, else 0
};

// The clock that calendar forms follow: local standard time, from the zone's
// standard offset and never daylight saving (the default), or the local wall
// clock of TZ with daylight saving applied (common/wall_clock.h).
enum time_clock : uint8_t { CLOCK_STANDARD, CLOCK_LOCAL };

// Seconds local standard time lies west of UTC, from TZ (or the system zone).
int32_t time_zone_offset();

// Each caller gets its own record. Values beyond the years a 16-bit year field
// holds (TIME_NEVER among them) give the first or last second of that range.
broken_time local_time(time_value t);
// The date and the minute of t in local standard time at an offset the caller
// has read once (time_zone_offset), held as local_time holds them, without
// the fields derived from the date.
struct calendar_minute {
    int year;   // full year
    int month;  // 0..11, 0 = January
    int day;    // 1..31
    int hour;
    int minute;
};
calendar_minute local_minute_at(time_value t, int32_t offset);
int32_t day_number(const broken_time& bt);   // Julian day number, or -1
int32_t day_seconds(const broken_time& bt);  // time of day in UTC seconds, or -1
// Or -1. The inverse of local_time for every moment of the years 1901 to 11900.
time_value make_time(const broken_time& bt);

// local_time, or wall_time for CLOCK_LOCAL.
broken_time clock_time(time_value t, time_clock clock);

// The calendar fields of a count of seconds with no zone applied (UTC), held
// to the years a broken_time holds, and back (no checks of the fields).
broken_time calendar_time(int64_t seconds);
int64_t calendar_seconds(const broken_time& bt);

// TZ as a cache saw it last. True, after tzset, when TZ (or its presence)
// differs from `seen`, which then takes the new text.
struct zone_text {
    bool known = false;
    bool tz_set = false;
    std::string text;
};
bool zone_text_changed(zone_text* seen);

// Days since 1 January 1970 of a proleptic Gregorian date; month 1..12.
int64_t days_from_civil(int64_t year, int month, int day);
// a / b rounded towards minus infinity (b != 0).
int64_t floor_div(int64_t a, int64_t b);

extern const char* const month_abbreviations[12];  // "Jan" .. "Dec"

// Buffers: a date needs 12 bytes, a time 9, a date and time 21. A year past
// 9999 is cut to fit them. Each follows local standard time unless told the
// clock.
void format_date(char* text, time_value t, time_clock clock = CLOCK_STANDARD);  // 15-Mar-1990
void format_time(char* text, time_value t, time_clock clock = CLOCK_STANDARD);  // 09:05:00
// 15-Mar-1990 09:05:00
void format_date_time(char* text, time_value t, time_clock clock = CLOCK_STANDARD);
