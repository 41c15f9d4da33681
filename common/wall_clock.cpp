// The local wall clock of TZ: the C library's offset from UTC (localtime_r)
// sampled a day apart over a whole UTC year and each change found to the
// second by halving, kept per year in one table that every thread shares; the
// spans, calendar form and moments of the clock are read from that table.
#include "common/wall_clock.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/zone_rules.h"

namespace {

constexpr int64_t DAY = 86400;
constexpr int MAX_CHANGES = 8;   // a year of the zone database holds far fewer
constexpr int YEAR_SLOTS = 512;  // any 512 consecutive years stay known at once
// Every offset lies within a day and a bit of UTC, so the moments of a wall
// time lie within this distance of it; spans are at least a day long.
constexpr int64_t WIDEST_OFFSET = 26 * 3600;
// Years the C library and a broken_time both hold comfortably.
constexpr int64_t FIRST_YEAR = 1900 + INT16_MIN + 2;
constexpr int64_t LAST_YEAR = 1900 + INT16_MAX - 2;

using clock_state = zone_state;
constexpr int ZONE_YEAR_SLOTS = 64;  // an event's own zone: any 64 consecutive years

struct clock_change {
    time_value at;  // the first second of the new state
    clock_state state;
};

// One UTC year of the zone: its state at the first second and the changes
// within it, in time order.
struct zone_year {
    int64_t year = INT64_MIN;  // INT64_MIN: the slot holds nothing yet
    uint64_t generation = 0;
    clock_state first;
    int count = 0;
    clock_change changes[MAX_CHANGES];
};

struct zone_table {
    std::mutex lock;
    zone_text seen;
    uint64_t generation = 0;  // moves on whenever TZ changes, emptying every slot
    std::vector<zone_year> years;
    const zone_rules* zone = nullptr;  // null: the wall clock of TZ
};

zone_table& table() {
    static zone_table t;
    return t;
}

// The table of a zone other than TZ's, made on first use and kept.
zone_table& table_of(const zone_rules* zone) {
    if (zone == nullptr) return table();
    static std::mutex lock;
    static std::map<const zone_rules*, std::unique_ptr<zone_table>> tables;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<zone_table>& t = tables[zone];
    if (t == nullptr) {
        t = std::make_unique<zone_table>();
        t->zone = zone;
    }
    return *t;
}

clock_state library_state(time_value t) {
    const std::time_t moment = t;
    std::tm fields;
    if (localtime_r(&moment, &fields) == nullptr) return {int32_t(-timezone), false};
    return {int32_t(fields.tm_gmtoff), fields.tm_isdst > 0};
}

time_value year_start(int64_t year) { return days_from_civil(year, 1, 1) * DAY; }

int64_t year_of(time_value t) { return calendar_time(t).year + 1900; }

clock_state state_at(const zone_table& t, time_value moment) {
    return t.zone != nullptr ? zone_state_at(t.zone, moment) : library_state(moment);
}

// The first second after `from` whose state differs from `before`, given
// that `to` differs and nothing changes twice between them.
time_value find_change(const zone_table& t, time_value from, time_value to, const clock_state& before) {
    while (to - from > 1) {
        const time_value middle = from + (to - from) / 2;
        if (state_at(t, middle) == before)
            from = middle;
        else
            to = middle;
    }
    return to;
}

// A change at the year's end itself belongs to the next year, whose first
// state then differs from this year's last.
void learn_year(const zone_table& t, zone_year* y, int64_t year) {
    const time_value start = year_start(year);
    const time_value end = year_start(year + 1);
    y->year = year;
    y->first = state_at(t, start);
    y->count = 0;
    clock_state state = y->first;
    for (time_value from = start; from < end;) {
        const time_value to = std::min(from + DAY, end);
        while (state_at(t, to) != state) {
            const time_value at = find_change(t, from, to, state);
            if (at >= end) break;
            state = state_at(t, at);
            // FIXME: changes beyond MAX_CHANGES in one year are dropped.
            if (y->count < MAX_CHANGES) y->changes[y->count++] = {at, state};
            from = at;
        }
        from = to;
    }
}

// The table's record of a year, learnt on first use. The table must be held.
const zone_year& year_record(zone_table& t, int64_t year) {
    const int64_t slots = t.zone != nullptr ? ZONE_YEAR_SLOTS : YEAR_SLOTS;
    if (t.years.empty()) t.years.resize(std::size_t(slots));
    zone_year& slot = t.years[std::size_t((year % slots + slots) % slots)];
    if (slot.year != year || slot.generation != t.generation) {
        learn_year(t, &slot, year);
        slot.generation = t.generation;
    }
    return slot;
}

clock_state last_state(const zone_year& y) { return y.count > 0 ? y.changes[y.count - 1].state : y.first; }

// Where the span holding the state in force at the start of `y` began: at a
// change at the year boundary, at the last change of the year before, or (no
// change for a year) at that year's start, with the same offset before it.
void find_span_start(zone_table& t, const zone_year& y, clock_span* span) {
    const zone_year& before = year_record(t, y.year - 1);
    const clock_state previous = last_state(before);
    if (previous != y.first) {
        span->start = year_start(y.year);
        span->east_before = previous.east;
    } else if (before.count > 0) {
        span->start = before.changes[before.count - 1].at;
        span->east_before =
            before.count > 1 ? before.changes[before.count - 2].state.east : before.first.east;
    } else {
        span->start = year_start(y.year - 1);
        span->east_before = y.first.east;
    }
}

// The same forwards from the end of `y`, for the state in force at its end.
void find_span_end(zone_table& t, const zone_year& y, clock_span* span) {
    const zone_year& after = year_record(t, y.year + 1);
    if (after.first != last_state(y)) {
        span->end = year_start(y.year + 1);
        span->east_after = after.first.east;
    } else if (after.count > 0) {
        span->end = after.changes[0].at;
        span->east_after = after.changes[0].state.east;
    } else {
        span->end = year_start(y.year + 2);
        span->east_after = after.first.east;
    }
}

clock_span span_in_year(zone_table& t, int64_t year, time_value moment) {
    const zone_year& y = year_record(t, year);
    int passed = 0;
    while (passed < y.count && y.changes[passed].at <= moment) ++passed;
    const clock_state state = passed > 0 ? y.changes[passed - 1].state : y.first;
    clock_span span{};
    span.east = state.east;
    span.daylight = state.daylight;
    if (passed > 0) {
        span.start = y.changes[passed - 1].at;
        span.east_before = passed > 1 ? y.changes[passed - 2].state.east : y.first.east;
    } else {
        find_span_start(t, y, &span);
    }
    if (passed < y.count) {
        span.end = y.changes[passed].at;
        span.east_after = y.changes[passed].state.east;
    } else {
        find_span_end(t, y, &span);
    }
    return span;
}

// Whether the moment lies within the span; a bound where the offset does
// not change is no bound.
bool within(time_value moment, const clock_span& s) {
    const bool after_start = moment >= s.start || s.east_before == s.east;
    const bool before_end = moment < s.end || s.east_after == s.east;
    return after_start && before_end;
}

void add_moment(wall_moments* m, time_value moment) {
    if (m->count++ == 0)
        m->first = moment;
    else
        m->second = moment;
}

}  // namespace

clock_span zone_clock_span(const zone_rules* zone, time_value t) {
    const time_value lowest = year_start(FIRST_YEAR);
    const time_value highest = year_start(LAST_YEAR) - 1;
    const time_value moment = t < lowest ? lowest : t > highest ? highest : t;
    zone_table& tz = table_of(zone);
    std::lock_guard<std::mutex> hold(tz.lock);
    if (zone == nullptr && zone_text_changed(&tz.seen)) ++tz.generation;
    return span_in_year(tz, year_of(moment), moment);
}

clock_span wall_clock_span(time_value t) { return zone_clock_span(nullptr, t); }

broken_time wall_time(time_value t) {
    const clock_span span = wall_clock_span(t);
    int64_t wall;
    if (__builtin_add_overflow(t, int64_t(span.east), &wall)) wall = span.east > 0 ? INT64_MAX : INT64_MIN;
    broken_time bt = calendar_time(wall);
    bt.daylight = span.daylight ? 1 : 0;
    return bt;
}

// The moments lie in the near span or next to it: before it under the offset
// it had before, after it under the offset that follows.
wall_moments zone_clock_moments(const zone_rules* zone, int64_t wall, clock_span* near) {
    const time_value guess = wall - near->east;
    if (!within(guess, *near)) *near = zone_clock_span(zone, guess);
    const clock_span& s = *near;
    wall_moments m{};
    if (wall - s.east >= s.start + WIDEST_OFFSET && wall - s.east < s.end - WIDEST_OFFSET) {
        m.count = 1;
        m.first = wall - s.east;
        return m;
    }
    if (s.east_before != s.east && wall - s.east_before < s.start) add_moment(&m, wall - s.east_before);
    if (within(wall - s.east, s)) add_moment(&m, wall - s.east);
    if (s.east_after != s.east && wall - s.east_after >= s.end) add_moment(&m, wall - s.east_after);
    if (m.count == 0) m.jump = wall - s.east < s.start ? s.start : s.end;
    return m;
}

wall_moments wall_clock_moments(int64_t wall, clock_span* near) {
    return zone_clock_moments(nullptr, wall, near);
}

bool moment_on_clock(int64_t calendar, time_clock clock, time_value* moment) {
    if (calendar < year_start(FIRST_YEAR) || calendar >= year_start(LAST_YEAR)) return false;
    if (clock == CLOCK_STANDARD) {
        *moment = calendar + time_zone_offset();
        return true;
    }
    clock_span near = wall_clock_span(calendar);
    const wall_moments m = wall_clock_moments(calendar, &near);
    if (m.count == 0) return false;
    *moment = m.first;
    return true;
}

int32_t clock_east(time_value t, time_clock clock) {
    return clock == CLOCK_LOCAL ? wall_clock_span(t).east : -time_zone_offset();
}
