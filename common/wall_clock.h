// The local wall clock of TZ with daylight saving applied: the stretches of
// constant offset from UTC, learnt from the C library a year at a time and
// shared by every thread, and the moments at which the clock shows a time.
#pragma once

#include <cstdint>

#include "common/timeconv.h"

// A stretch of time over which the wall clock's offset from UTC is constant.
// Where no change of clock lies within a year or so, a span ends at a year
// boundary with the same offset on both sides.
struct clock_span {
    time_value start;     // its first second
    time_value end;       // the first second after it
    int32_t east;         // seconds the wall clock is ahead of UTC (wall = t + east)
    int32_t east_before;  // the offset before `start`
    int32_t east_after;   // the offset from `end` on
    bool daylight;        // daylight saving in effect
};

// The span that holds t. Changes of clock are taken to lie at least a day
// apart, as they do in every zone of the system's database.
clock_span wall_clock_span(time_value t);

// The calendar form of t on the wall clock; `daylight` is 1 under daylight
// saving. Values beyond the years a broken_time holds are held to that range.
broken_time wall_time(time_value t);

// The moments at which the wall clock shows `wall`, a second counted in
// calendar seconds (calendar_seconds of its fields).
struct wall_moments {
    int count;          // 0: a change skips it; 1; 2: a change repeats it
    time_value first;   // the earlier moment (count >= 1)
    time_value second;  // the later moment (count == 2)
    time_value jump;    // count == 0: the moment the clock jumped over it
};

// `near` is a span within a day or so of the answer (the span of the moment
// a search started from); it is moved to the span of the moments found, so
// that a search along the calendar rarely needs another look-up.
wall_moments wall_clock_moments(int64_t wall, clock_span* near);

// The moment a date and time (in calendar seconds) names on `clock`: on the
// wall clock the first pass of a repeated time. False for a time that a
// change of clock skips, and for one beyond the years a broken_time holds.
bool moment_on_clock(int64_t calendar, time_clock clock, time_value* moment);
// The same on the wall clock of a zone of its own (common/zone_rules.h)
// instead of TZ's; a null zone is TZ's.
struct zone_rules;
clock_span zone_clock_span(const zone_rules* zone, time_value t);
wall_moments zone_clock_moments(const zone_rules* zone, int64_t wall, clock_span* near);

// Seconds `clock` is ahead of UTC at t.
int32_t clock_east(time_value t, time_clock clock);
