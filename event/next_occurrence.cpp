// The next- and previous-occurrence searches: turn the calendar fields of a
// broken-down time like the wheels of an odometer, forwards or backwards,
// until they reach the nearest minute at which an event's time pattern matches.
#include "event/next_occurrence.h"

#include <bitset>
#include <cstdint>

#include "event/day_match.h"

namespace {

enum wheel { YEAR, MONTH, DAY, HOUR, MINUTE, WHEEL_COUNT };

// ADVANCE moves on from the current value, RESTART starts from the lowest
// value, CHECK keeps the current value when it matches.
enum wheel_mode { ADVANCE, RESTART, CHECK };

constexpr int CARRY = -1;    // the wheel ran past its last value
constexpr int GIVE_UP = -2;  // the year wheel found no later year that can match

constexpr uint64_t ALL_MINUTES = (uint64_t(1) << 60) - 1;
constexpr uint32_t ALL_HOURS = (uint32_t(1) << 24) - 1;
constexpr uint32_t ALL_MONTHS = 0xfff;

// The Gregorian calendar repeats itself every 400 years (146097 days, a whole
// number of weeks), so a whole year matches exactly when the year 400 later does.
constexpr int CALENDAR_CYCLE = 400;
// broken_time keeps years since 1900 in 16 bits.
constexpr int LAST_YEAR = 1900 + INT16_MAX;

// The event's sets as masks of the values that stand for real moments; an
// empty set of the record becomes the full mask.
struct pattern {
    uint64_t minutes;  // bit m = minute m
    uint32_t hours;    // bit h = hour h
    day_pattern days;
    uint32_t months;  // bit m = month m, 0 = January
    int16_t year_count;
    const year_range* years;
};

// A set of the record: empty means every value; otherwise only its real values
// count, and a set holding none of them can never match.
bool reduce(uint64_t set, uint64_t all, uint64_t* mask) {
    *mask = set == 0 ? all : set & all;
    return *mask != 0;
}

// Days from 1 January 1970 to a date whose month counts from 0 = January.
int64_t days_since_1970(int year, int month, int day) { return days_from_civil(year, month + 1, day); }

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
    p->months &= day_pattern_possible_months(p->days);
    if (p->months == 0) return false;
    p->year_count = ev->year_count;
    p->years = event_years_of(ev);
    return true;
}

// The first value from `first` up to `last` whose bit is set in `mask`, or CARRY.
int first_set(uint64_t mask, int first, int last) {
    if (first > last) return CARRY;
    const uint64_t rest = mask >> first;
    if (rest == 0) return CARRY;
    const int v = first + __builtin_ctzll(rest);
    return v <= last ? v : CARRY;
}

int first_candidate(wheel_mode mode, int current, int lowest) {
    switch (mode) {
        case ADVANCE: return current + 1;
        case RESTART: return lowest;
        case CHECK: break;
    }
    return current;
}

// One search: the candidate moment, wheel by wheel, and the whole years tried.
struct search {
    const pattern* p;
    int value[WHEEL_COUNT];  // full year, month, day of month, hour, minute
    wheel_mode mode[WHEEL_COUNT];
    int start_year;                     // searched only from the current minute on
    std::bitset<CALENDAR_CYCLE> tried;  // residues of the whole years accepted so far
};

// The minute, hour and month wheels: values from 0 to `last`, one bit each.
int step_in_mask(const search& s, int w, uint64_t mask, int last) {
    return first_set(mask, first_candidate(s.mode[w], s.value[w], 0), last);
}

int step_day(const search& s) {
    const int year = s.value[YEAR];
    const int month = s.value[MONTH];
    const int first = first_candidate(s.mode[DAY], s.value[DAY], 1);
    const int v = first_set(day_pattern_month(s.p->days, year, month), first - 1, 30);
    return v == CARRY ? CARRY : v + 1;
}

// The first year of the table from `year` on, or GIVE_UP when every range lies
// before it. An empty table holds every year.
int next_listed_year(const pattern& p, int year) {
    if (p.year_count == 0) return year;
    for (int i = 0; i < p.year_count; ++i)
        if (p.years[i].last >= year) return p.years[i].first > year ? p.years[i].first : year;
    return GIVE_UP;
}

// The year wheel has no wheel above it and is never restarted. A whole year
// whose residue in the 400-year cycle has already been tried cannot match, so
// it is passed over; once all 400 have been tried the pattern never matches.
int step_year(search& s) {
    int year = s.mode[YEAR] == ADVANCE ? s.value[YEAR] + 1 : s.value[YEAR];
    for (;; ++year) {
        year = next_listed_year(*s.p, year);
        if (year == GIVE_UP || year > LAST_YEAR) return GIVE_UP;
        if (year == s.start_year) return year;
        if (s.tried.all()) return GIVE_UP;
        const int residue = (year % CALENDAR_CYCLE + CALENDAR_CYCLE) % CALENDAR_CYCLE;
        if (s.tried.test(residue)) continue;
        s.tried.set(residue);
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

int day_of_year(int year, int month, int day) {
    return int(days_since_1970(year, month, day) - days_since_1970(year, 0, 1));
}

// Writes the moment the wheels settled on into `t`, with its derived fields.
void store_moment(const search& s, broken_time* t) {
    const int year = s.value[YEAR];
    t->seconds = 0;
    t->minutes = int16_t(s.value[MINUTE]);
    t->hours = int16_t(s.value[HOUR]);
    t->day_of_month = int16_t(s.value[DAY]);
    t->month = int16_t(s.value[MONTH]);
    t->year = int16_t(year - 1900);
    t->day_of_week = int16_t(calendar_weekday(year, s.value[MONTH], s.value[DAY]));
    t->day_of_year = int16_t(day_of_year(year, s.value[MONTH], s.value[DAY]));
}

// Turns the wheels from the year down until every wheel has settled: a wheel
// that settles on another value than it had restarts every wheel below it; a
// wheel that runs out of values carries into the wheel above, which moves on
// by one. `step` gives a wheel's value, CARRY or GIVE_UP. The loop keeps the
// stack flat however many years it passes. False when the year wheel gave up.
bool turn_wheels(search& s, int (*step)(search& s, int w)) {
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

// Turns the wheels with `step` from the moment in *t, every wheel checking
// it first but the minute's, which starts in `minute_mode`; stores the moment
// found in *t. False when there is none.
bool find_from(const event* ev, broken_time* t, wheel_mode minute_mode, int (*step)(search& s, int w)) {
    pattern p;
    if (!compile(ev, &p)) return false;
    search s{&p,
             {t->year + 1900, t->month, t->day_of_month, t->hours, t->minutes},
             {CHECK, CHECK, CHECK, CHECK, minute_mode},
             t->year + 1900,
             {}};
    if (!turn_wheels(s, step)) return false;
    store_moment(s, t);
    return true;
}

// `find` from the local standard time of `now`, as a time value.
time_value occurrence_from(const event* ev, time_value now, bool (*find)(const event*, broken_time*)) {
    broken_time t = local_time(now);
    if (!find(ev, &t)) return TIME_NEVER;
    const time_value result = make_time(t);
    return result == -1 ? TIME_NEVER : result;
}

}  // namespace

// The minute wheel starts by moving on, since the current minute is never a
// result; the others first check the current moment, whose fields were never
// tested.
bool find_next(const event* ev, broken_time* t) { return find_from(ev, t, ADVANCE, step); }

time_value next_occurrence(const event* ev, time_value now) { return occurrence_from(ev, now, find_next); }

// ---- The previous-occurrence search -------------------------------------------
// The same wheels turned backwards: ADVANCE moves back from the current value,
// RESTART starts from the highest value, and a wheel that runs below its
// lowest value borrows from the wheel above (CARRY), which moves back by one.

namespace {

// Calendars before this year are not converted back to time values.
constexpr int FIRST_YEAR = 1901;

int first_candidate_back(wheel_mode mode, int current, int highest) {
    switch (mode) {
        case ADVANCE: return current - 1;
        case RESTART: return highest;
        case CHECK: break;
    }
    return current;
}

// The last value from `first` down to 0 whose bit is set in `mask`, or CARRY.
int last_set(uint64_t mask, int first) {
    if (first < 0) return CARRY;
    const uint64_t rest = first >= 63 ? mask : mask & ((uint64_t(2) << first) - 1);
    return rest == 0 ? CARRY : 63 - __builtin_clzll(rest);
}

int step_back_in_mask(const search& s, int w, uint64_t mask, int highest) {
    return last_set(mask, first_candidate_back(s.mode[w], s.value[w], highest));
}

int step_back_day(const search& s) {
    const int year = s.value[YEAR];
    const int month = s.value[MONTH];
    const int first = first_candidate_back(s.mode[DAY], s.value[DAY], calendar_month_length(year, month));
    const int v = last_set(day_pattern_month(s.p->days, year, month), first - 1);
    return v == CARRY ? CARRY : v + 1;
}

// The last year of the table from `year` down, or GIVE_UP when every range
// lies after it. An empty table holds every year.
int previous_listed_year(const pattern& p, int year) {
    if (p.year_count == 0) return year;
    for (int i = p.year_count - 1; i >= 0; --i)
        if (p.years[i].first <= year) return p.years[i].last < year ? p.years[i].last : year;
    return GIVE_UP;
}

// As step_year, downwards: a whole year whose residue was tried is passed over.
int step_back_year(search& s) {
    int year = s.mode[YEAR] == ADVANCE ? s.value[YEAR] - 1 : s.value[YEAR];
    for (;; --year) {
        year = previous_listed_year(*s.p, year);
        if (year == GIVE_UP || year < FIRST_YEAR) return GIVE_UP;
        if (year == s.start_year) return year;
        if (s.tried.all()) return GIVE_UP;
        const int residue = year % CALENDAR_CYCLE;
        if (s.tried.test(residue)) continue;
        s.tried.set(residue);
        return year;
    }
}

int step_back(search& s, int w) {
    switch (w) {
        case YEAR: return step_back_year(s);
        case MONTH: return step_back_in_mask(s, MONTH, s.p->months, 11);
        case DAY: return step_back_day(s);
        case HOUR: return step_back_in_mask(s, HOUR, s.p->hours, 23);
        default: return step_back_in_mask(s, MINUTE, s.p->minutes, 59);
    }
}

}  // namespace

// Every wheel, the minute's too, first checks the current moment: the current
// minute is a result when it matches.
bool find_previous(const event* ev, broken_time* t) { return find_from(ev, t, CHECK, step_back); }

time_value previous_occurrence(const event* ev, time_value now) {
    return occurrence_from(ev, now, find_previous);
}
