// The next- and previous-occurrence searches: turn the calendar fields of a
// broken-down time like the wheels of an odometer, forwards or backwards,
// until they reach the nearest minute at which an event's time pattern
// matches. One walk serves both directions; the direction says which way a
// wheel moves on, where it starts again and where the years end.
#include "event/next_occurrence.h"

#include <bitset>
#include <climits>
#include <cstdint>

#include "common/timeconv.h"
#include "event/day_match.h"

namespace {

enum wheel { YEAR, MONTH, DAY, HOUR, MINUTE, WHEEL_COUNT };

// ADVANCE moves on from the current value (forwards: up, backwards: down),
// RESTART starts from the first value in the direction (the lowest forwards,
// the highest backwards), CHECK keeps the current value when it matches.
enum wheel_mode { ADVANCE, RESTART, CHECK };

// Forwards a wheel that runs past its last value carries into the wheel
// above, which moves on by one; backwards a wheel that runs below its first
// value borrows from it, the same way.
enum direction { FORWARD = 1, BACKWARD = -1 };

// Outside every year a broken_time holds, negative ones included.
constexpr int CARRY = INT_MIN;        // the wheel ran out of values
constexpr int GIVE_UP = INT_MIN + 1;  // the year wheel found no year that can match

constexpr uint64_t ALL_MINUTES = (uint64_t(1) << 60) - 1;
constexpr uint32_t ALL_HOURS = (uint32_t(1) << 24) - 1;
constexpr uint32_t ALL_MONTHS = 0xfff;
constexpr uint32_t FEBRUARY = 1u << 1;
constexpr uint32_t ALL_MONTH_DAYS = (uint32_t(1) << 31) - 1;

// The Gregorian calendar repeats itself every 400 years (146097 days, a whole
// number of weeks), so a whole year matches exactly when the year 400 later does.
constexpr int CALENDAR_CYCLE = 400;
// broken_time keeps years since 1900 in 16 bits; calendars before 1901 are
// not converted back to time values, so the backward search stops there.
constexpr int LAST_YEAR = 1900 + INT16_MAX;
constexpr int FIRST_YEAR = 1901;
// The years make_time converts back.
constexpr int LAST_TIME_YEAR = 11900;

// The event's sets as masks of the values that stand for real moments; an
// empty set of the record becomes the full mask.
struct pattern {
    uint64_t minutes;  // bit m = minute m
    uint32_t hours;    // bit h = hour h
    day_pattern days;
    uint32_t months;  // bit m = month m, 0 = January
    int16_t year_count;
    const year_range* years;
    bool every_date;  // every day of every month of every year: only the time of day counts
    bool leap_only;   // only February 29 can match, so only leap years
};

// A set of the record: empty means every value; otherwise only its real values
// count, and a set holding none of them can never match.
bool reduce(uint64_t set, uint64_t all, uint64_t* mask) {
    *mask = set == 0 ? all : set & all;
    return *mask != 0;
}

bool compile(const event* ev, pattern* p) {
    uint64_t mask;
    if (!reduce(ev->minutes[0] | uint64_t(ev->minutes[1]) << 32, ALL_MINUTES, &mask)) return false;
    p->minutes = mask;
    if (!reduce(ev->hours, ALL_HOURS, &mask)) return false;
    p->hours = uint32_t(mask);
    if (!day_pattern_make(ev, &p->days)) return false;
    if (!reduce(ev->months, ALL_MONTHS, &mask)) return false;
    p->months = uint32_t(mask);
    // Drop the months in which no day can ever match, so that a pattern such
    // as February 30 is seen to be impossible at once.
    const bool month_days = !p->days.by_week && !p->days.has_nth;
    if (month_days) p->months &= day_pattern_possible_months(p->days);
    if (p->months == 0) return false;
    p->year_count = ev->year_count;
    p->years = event_years_of(ev);
    p->every_date = p->days.month_days_only && p->days.days == ALL_MONTH_DAYS && p->months == ALL_MONTHS &&
                    p->year_count == 0;
    // Day 29 of February and no day of a common year's months.
    p->leap_only = month_days && p->months == FEBRUARY &&
                   ((p->days.days | p->days.days_from_end) & ((uint32_t(1) << 28) - 1)) == 0 &&
                   (p->days.days & uint32_t(1) << 28) != 0;
    return true;
}

// The nearest value from `first` on in direction `dir`, within 0..`last`,
// whose bit is set in `mask`, or CARRY.
int nearest_set(uint64_t mask, int first, int last, int dir) {
    if (first < 0 || first > last) return CARRY;
    if (dir == FORWARD) {
        const uint64_t rest = mask >> first;
        if (rest == 0) return CARRY;
        const int v = first + __builtin_ctzll(rest);
        return v <= last ? v : CARRY;
    }
    const uint64_t rest = first >= 63 ? mask : mask & ((uint64_t(2) << first) - 1);
    return rest == 0 ? CARRY : 63 - __builtin_clzll(rest);
}

int first_candidate(wheel_mode mode, int current, int lowest, int highest, int dir) {
    switch (mode) {
        case ADVANCE: return current + dir;
        case RESTART: return dir == FORWARD ? lowest : highest;
        case CHECK: break;
    }
    return current;
}

// One search: its direction, the candidate moment wheel by wheel, and the
// whole years tried.
struct search {
    const pattern* p;
    int dir;
    int value[WHEEL_COUNT];  // full year, month, day of month, hour, minute
    wheel_mode mode[WHEEL_COUNT];
    int start_year;                     // searched only from the current minute on
    std::bitset<CALENDAR_CYCLE> tried;  // residues of the whole years accepted so far
    int tried_count = 0;
    // The days of the month the day wheel turns in, kept while it stays
    // there: weekdays and the other forms cost a weekday to work out.
    int days_year = INT_MIN;
    int days_month = 0;
    uint32_t days = 0;
};

// The minute, hour and month wheels: values from 0 to `last`, one bit each.
int step_in_mask(const search& s, int w, uint64_t mask, int last) {
    return nearest_set(mask, first_candidate(s.mode[w], s.value[w], 0, last, s.dir), last, s.dir);
}

int step_day(search& s) {
    const int year = s.value[YEAR];
    const int month = s.value[MONTH];
    if (year != s.days_year || month != s.days_month) {
        s.days = day_pattern_month(s.p->days, year, month);
        s.days_year = year;
        s.days_month = month;
    }
    const int last = s.dir == FORWARD ? 31 : calendar_month_length(year, month);
    const int first = first_candidate(s.mode[DAY], s.value[DAY], 1, last, s.dir);
    const int v = nearest_set(s.days, first - 1, 30, s.dir);
    return v == CARRY ? CARRY : v + 1;
}

// The nearest year of the table from `year` on in direction `dir`, or GIVE_UP
// when every range lies behind it. An empty table holds every year.
int listed_year(const pattern& p, int year, int dir) {
    if (p.year_count == 0) return year;
    if (dir == FORWARD) {
        for (int i = 0; i < p.year_count; ++i)
            if (p.years[i].last >= year) return p.years[i].first > year ? p.years[i].first : year;
    } else {
        for (int i = p.year_count - 1; i >= 0; --i)
            if (p.years[i].first <= year) return p.years[i].last < year ? p.years[i].last : year;
    }
    return GIVE_UP;
}

// The year wheel has no wheel above it and is never restarted. A whole year
// whose residue in the 400-year cycle has already been tried cannot match, so
// it is passed over; once all 400 have been tried the pattern never matches.
int step_year(search& s) {
    int year = s.mode[YEAR] == ADVANCE ? s.value[YEAR] + s.dir : s.value[YEAR];
    for (;; year += s.dir) {
        year = listed_year(*s.p, year, s.dir);
        if (year == GIVE_UP || year > LAST_YEAR || (s.dir == BACKWARD && year < FIRST_YEAR)) return GIVE_UP;
        if (year == s.start_year) return year;
        // Passed over without a look, and not counted: a pattern of leap
        // years only matches in the next one, which is tried.
        if (s.p->leap_only && !calendar_is_leap(year)) continue;
        if (s.tried_count == CALENDAR_CYCLE) return GIVE_UP;
        const int residue = (year % CALENDAR_CYCLE + CALENDAR_CYCLE) % CALENDAR_CYCLE;
        if (s.tried.test(residue)) continue;
        s.tried.set(residue);
        ++s.tried_count;
        return year;
    }
}

int step(search& s, int w) {
    switch (w) {
        case YEAR: return step_year(s);
        case MONTH: return step_in_mask(s, MONTH, s.p->months, 11);
        case DAY: return step_day(s);
        case HOUR: return step_in_mask(s, HOUR, s.p->hours, 23);
        default: return step_in_mask(s, MINUTE, s.p->minutes, 59);
    }
}

// Turns the wheels from the year down until every wheel has settled: a wheel
// that settles on another value than it had restarts every wheel below it; a
// wheel that runs out of values carries into the wheel above, which moves on
// by one. The loop keeps the stack flat however many years it passes. False
// when the year wheel gave up.
bool turn_wheels(search& s) {
    int w = YEAR;
    for (;;) {
        const int v = step(s, w);
        if (v == GIVE_UP) return false;
        if (v == CARRY) {
            --w;
            s.mode[w] = ADVANCE;
            continue;
        }
        if (v != s.value[w]) {
            s.value[w] = v;
            for (int below = w + 1; below < WHEEL_COUNT; ++below) s.mode[below] = RESTART;
        }
        s.mode[w] = CHECK;
        if (w == MINUTE) return true;
        ++w;
    }
}

// Forwards the minute wheel starts by moving on, since the current minute is
// never a result; backwards every wheel, the minute's too, first checks the
// current moment, which is a result when it matches. The other wheels check
// the current moment first either way, since its fields were never tested.
bool find_from(const pattern& p, int dir, int year, int month, int day, int hour, int minute, search* s) {
    s->p = &p;
    s->dir = dir;
    s->value[YEAR] = year;
    s->value[MONTH] = month;
    s->value[DAY] = day;
    s->value[HOUR] = hour;
    s->value[MINUTE] = minute;
    s->mode[YEAR] = s->mode[MONTH] = s->mode[DAY] = s->mode[HOUR] = CHECK;
    s->mode[MINUTE] = dir == FORWARD ? ADVANCE : CHECK;
    s->start_year = year;
    return turn_wheels(*s);
}

int day_of_year(int year, int month, int day) {
    return int(days_from_civil(year, month + 1, day) - days_from_civil(year, 1, 1));
}

// Moves *t to the minute the search in `dir` finds from it.
bool find_in_direction(const event* ev, broken_time* t, int dir) {
    pattern p;
    search s;
    if (!compile(ev, &p) ||
        !find_from(p, dir, t->year + 1900, t->month, t->day_of_month, t->hours, t->minutes, &s))
        return false;
    const int year = s.value[YEAR];
    t->seconds = 0;
    t->minutes = int16_t(s.value[MINUTE]);
    t->hours = int16_t(s.value[HOUR]);
    t->day_of_month = int16_t(s.value[DAY]);
    t->month = int16_t(s.value[MONTH]);
    t->year = int16_t(year - 1900);
    t->day_of_week = int16_t(calendar_weekday(year, s.value[MONTH], s.value[DAY]));
    t->day_of_year = int16_t(day_of_year(year, s.value[MONTH], s.value[DAY]));
    return true;
}

constexpr int64_t MINUTES_PER_DAY = 1440;
// The time values for which the short way below stays well inside the years
// make_time converts back: 1902 to 11000.
constexpr time_value FIRST_SHORT = -2145916800;                 // 1 January 1902 UTC
constexpr time_value LAST_SHORT = (11000 - 1970) * 31556952LL;  // Gregorian years of 365.2425 days

// A pattern for every date, from a moment well inside the years: the nearest
// matching minute of the day in direction `dir` (forwards after the current
// minute, backwards from it), else the first in that direction of the next or
// the previous day, which matches too. Minutes count from 1970 in local
// standard time.
time_value nearest_time_of_day(const pattern& p, time_value now, int32_t offset, int dir) {
    const int64_t minute = floor_div(now - offset, 60);
    const int64_t day_start = minute - (minute % MINUTES_PER_DAY + MINUTES_PER_DAY) % MINUTES_PER_DAY;
    const int of_day = int(minute - day_start);
    const int hour = of_day / 60;
    if (p.hours >> hour & 1) {
        const int m = nearest_set(p.minutes, dir == FORWARD ? of_day % 60 + 1 : of_day % 60, 59, dir);
        if (m != CARRY) return (day_start + hour * 60 + m) * 60 + offset;
    }
    const int minute_of_hour = dir == FORWARD ? __builtin_ctzll(p.minutes) : 63 - __builtin_clzll(p.minutes);
    int h = nearest_set(p.hours, hour + dir, 23, dir);
    int64_t day = day_start;
    if (h == CARRY) {
        h = dir == FORWARD ? __builtin_ctz(p.hours) : 31 - __builtin_clz(p.hours);
        day += dir * MINUTES_PER_DAY;
    }
    return (day + h * 60 + minute_of_hour) * 60 + offset;
}

// The search in `dir` from the local standard time of `now`, as a time value:
// the zone's offset read once, and the moment found turned back into seconds
// without a broken-down record in between.
time_value occurrence_in_direction(const event* ev, time_value now, int dir) {
    pattern p;
    if (!compile(ev, &p)) return TIME_NEVER;
    const int32_t offset = time_zone_offset();
    if (p.every_date && now >= FIRST_SHORT && now <= LAST_SHORT)
        return nearest_time_of_day(p, now, offset, dir);
    const calendar_minute t = local_minute_at(now, offset);
    search s;
    if (!find_from(p, dir, t.year, t.month, t.day, t.hour, t.minute, &s)) return TIME_NEVER;
    const int year = s.value[YEAR];
    if (year < FIRST_YEAR || year > LAST_TIME_YEAR) return TIME_NEVER;
    return days_from_civil(year, s.value[MONTH] + 1, s.value[DAY]) * 86400 + s.value[HOUR] * 3600 +
           s.value[MINUTE] * 60 + offset;
}

}  // namespace

bool find_next(const event* ev, broken_time* t) { return find_in_direction(ev, t, FORWARD); }

time_value next_occurrence(const event* ev, time_value now) {
    return occurrence_in_direction(ev, now, FORWARD);
}

bool find_previous(const event* ev, broken_time* t) { return find_in_direction(ev, t, BACKWARD); }

time_value previous_occurrence(const event* ev, time_value now) {
    return occurrence_in_direction(ev, now, BACKWARD);
}
