// The next and previous occurrences on the local wall clock: the calendar
// search turns the wheels over wall-clock fields, and each minute it finds is
// mapped to the moments the clock shows it, with the rules for skipped and
// repeated minutes.
#include "event/next_on_clock.h"

#include <algorithm>

#include "common/os2svc.h"
#include "common/wall_clock.h"
#include "common/zone_rules.h"
#include "event/flow_rows.h"
#include "event/next_occurrence.h"

namespace {

constexpr uint32_t ALL_HOURS = (uint32_t(1) << 24) - 1;
constexpr int64_t MINUTE = 60;

bool every_hour(const event* ev) { return ev->hours == 0 || (ev->hours & ALL_HOURS) == ALL_HOURS; }

// The wall time of t, held to the range of a count of seconds; the search
// holds it to the years a broken_time can show.
int64_t wall_of(time_value t, const clock_span& span) {
    int64_t wall;
    if (__builtin_add_overflow(t, int64_t(span.east), &wall)) wall = span.east > 0 ? INT64_MAX : INT64_MIN;
    return wall;
}

// Whether the walk in direction `dir` may stop at moment `m` coming from
// `now`: forwards a moment after it, backwards one at or before it.
bool reached(time_value m, time_value now, int dir) { return dir > 0 ? m > now : m <= now; }

// Of two moments, the one the walk in direction `dir` meets first (TIME_NEVER
// for neither).
time_value nearer(time_value a, time_value b, int dir) {
    if (a == TIME_NEVER) return b;
    if (b == TIME_NEVER) return a;
    return dir > 0 ? std::min(a, b) : std::max(a, b);
}

bool find_in(const event* ev, broken_time* t, int dir) {
    return dir > 0 ? find_next(ev, t) : find_previous(ev, t);
}

// The matching wall minutes from `wall` on in direction `dir` (forwards
// after its minute, backwards at or before it), each mapped to its moments
// in the order the walk meets them: the first moment reached from `now`, or
// TIME_NEVER. A skipped minute runs at the jump; of a repeated one, an event
// for given hours takes only the first pass (which forwards may lie before
// `now` already), an event for every hour both.
time_value walk_wall(const event* ev, const zone_rules* zone, int64_t wall, time_value now, bool all_hours,
                     clock_span* near, int dir) {
    broken_time t = calendar_time(wall);
    for (;;) {
        if (!find_in(ev, &t, dir)) return TIME_NEVER;
        const int64_t found = calendar_seconds(t);
        const wall_moments m = zone_clock_moments(zone, found, near);
        if (m.count == 0) {
            if (reached(m.jump, now, dir)) return m.jump;
        } else {
            const bool both = all_hours && m.count == 2;
            const time_value met_first = dir > 0 || !both ? m.first : m.second;
            const time_value met_then = dir > 0 ? m.second : m.first;
            if (reached(met_first, now, dir)) return met_first;
            if (both && reached(met_then, now, dir)) return met_then;
        }
        if (dir < 0) t = calendar_time(found - MINUTE);  // find_previous stays on a minute that matches
    }
}

// When the clock goes back at the edge of `span` the walk goes toward and
// `now` lies in the wall times that are shown twice, the minutes of the
// other pass (forwards: the second, after the edge, of the repeat's minutes
// up to `now`; backwards: the first, before the edge, of those after `now`)
// come before the ones the wall-clock walk goes on to. The nearest of them,
// or TIME_NEVER.
time_value other_pass(const event* ev, time_value now, const clock_span& span, int dir) {
    const int64_t edge = dir > 0 ? span.end : span.start;
    const int32_t east_beyond = dir > 0 ? span.east_after : span.east_before;
    if (dir * (int64_t(span.east) - east_beyond) <= 0) return TIME_NEVER;  // no repeat at that edge
    const int64_t low = edge + std::min(span.east, east_beyond);           // the wall times shown twice
    const int64_t high = edge + std::max(span.east, east_beyond);
    const int64_t wall_now = wall_of(now, span);
    if (wall_now < low || wall_now >= high) return TIME_NEVER;
    broken_time t = calendar_time(dir > 0 ? low - MINUTE : high - 1);
    if (!find_in(ev, &t, dir)) return TIME_NEVER;
    const int64_t wall = calendar_seconds(t);
    if (wall < low || wall >= high) return TIME_NEVER;
    return wall - east_beyond;
}

// The occurrence on the wall clock in direction `dir`: the walk, and within
// `now`'s span the other pass of a repeat at its edge. Every event takes a
// repeated minute's first pass; only an event for every hour its second.
time_value on_wall_clock(const event* ev, const zone_rules* zone, time_value now, int dir) {
    const clock_span span = zone_clock_span(zone, now);
    clock_span near = span;
    const bool all_hours = every_hour(ev);
    const time_value found = walk_wall(ev, zone, wall_of(now, span), now, all_hours, &near, dir);
    const int64_t edge = dir > 0 ? span.end : span.start;
    if (found != TIME_NEVER && dir * (edge - found) >= 0) return found;
    if (dir > 0 && !all_hours) return found;
    return nearer(found, other_pass(ev, now, span, dir), dir);
}

// ---- The event's own clock, skipped days and minutes, pauses -------------------------

// The clock an event's times are read on: its own zone's wall clock, or the
// agent's clock.
struct event_clock {
    time_clock clock;
    const zone_rules* zone;  // null: `clock`
    int spread_offset = 0;   // minutes each occurrence moves (a Spread row), before the limits
    bool no_clock = false;   // the time pattern is not used (only At rows, or an After row)
};

event_clock clock_of(const event* ev, time_clock agent_clock) {
    if (!ev->has_extras) return {agent_clock, nullptr};
    const char* zone = event_world_of(ev).zone;
    event_clock c{agent_clock, zone != nullptr ? zone_find(zone) : nullptr};
    c.no_clock = flow_without_clock(ev);
    c.spread_offset = event_spread_offset(ev);
    return c;
}

// The occurrence of the time pattern in direction `dir` on the event's clock,
// as next_occurrence_on and previous_occurrence_on see it before skips.
time_value plain_step(const event* ev, time_value now, const event_clock& c, int dir) {
    if (c.zone == nullptr && c.clock == CLOCK_STANDARD)
        return dir > 0 ? next_occurrence(ev, now) : previous_occurrence(ev, now);
    return on_wall_clock(ev, c.zone, now, dir);
}

// The moment a spread moves the occurrence at p to: later by the offset, but
// never past the deadline nor into the next occurrence.
time_value spread_moment(const event* ev, time_value p, const event_clock& c) {
    int offset = c.spread_offset;
    if (ev->deadline != LIMIT_NONE) offset = std::min(offset, int(ev->deadline));
    const time_value next = plain_step(ev, p, c, 1);
    if (next != TIME_NEVER) offset = int(std::min<time_value>(offset, (next - p) / MINUTE - 1));
    return p + MINUTE * std::max(offset, 0);
}

// The occurrences as the agent runs them: none for an event whose time
// pattern is not used, each moved by its spread. A moved occurrence stays
// before the next one, so the order of occurrences is kept: the one in
// direction `dir` is the pattern's latest at or before `now`, moved, when
// that lies in the direction (forwards after `now`'s minute, backwards at or
// before `now`), else the pattern's next one beyond it in that direction.
time_value raw_step(const event* ev, time_value now, const event_clock& c, int dir) {
    if (c.no_clock) return TIME_NEVER;
    if (c.spread_offset == 0) return plain_step(ev, now, c, dir);
    const time_value before = plain_step(ev, now, c, -1);
    if (before != TIME_NEVER) {
        const time_value moved = spread_moment(ev, before, c);
        if (reached(moved, dir > 0 ? floor_div(now, MINUTE) * MINUTE : now, dir)) return moved;
    } else if (dir < 0) {
        return TIME_NEVER;
    }
    const time_value p = plain_step(ev, dir > 0 ? now : before - 1, c, dir);
    return p == TIME_NEVER ? p : spread_moment(ev, p, c);
}

// Calendar seconds of the moment on the event's clock.
int64_t calendar_of(time_value t, const event_clock& c) {
    const int32_t east = c.zone != nullptr ? zone_clock_span(c.zone, t).east : clock_east(t, c.clock);
    return wall_of(t, {0, 0, east, east, east, false});
}

// The first moment at which the event's clock shows `calendar` or later
// (the jump over it, for a time a change skips).
time_value moment_of(int64_t calendar, const event_clock& c) {
    if (c.zone == nullptr && c.clock == CLOCK_STANDARD) return calendar + time_zone_offset();
    clock_span near = zone_clock_span(c.zone, calendar);
    const wall_moments m = zone_clock_moments(c.zone, calendar, &near);
    return m.count > 0 ? m.first : m.jump;
}

// What the event's skip rows and pause say of one moment.
enum skip_reason { NOT_SKIPPED, SKIPPED_DAY, SKIPPED_ONCE, SKIPPED_PAUSE };

skip_reason why_skipped(const event* ev, time_value t, const event_clock& c) {
    // Skip rows name the minutes of the time pattern, before a spread moves them.
    if (c.spread_offset != 0) t = plain_step(ev, t, c, -1);
    const int64_t calendar = calendar_of(t, c);
    const int64_t day = floor_div(calendar, 86400);
    const int64_t minute = calendar - calendar % 60;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        if (row.kind == EXTRA_SKIP && row.value == day) return SKIPPED_DAY;
        if (row.kind == EXTRA_SKIP_ONCE && row.value == minute) return SKIPPED_ONCE;
        if (row.kind == EXTRA_PAUSED_UNTIL && calendar < row.value) return SKIPPED_PAUSE;
    }
    return NOT_SKIPPED;
}

bool has_skips(const event* ev) { return event_has_skips(ev); }

// Each round passes at least one skipped day, minute or the pause, so the
// search ends; the bound only guards against a clock that stands still.
constexpr int SKIP_ROUNDS_MOST = 4 * EXTRA_ROWS_MOST + 8;

// The first occurrence beyond the minute `t` in direction `dir`.
time_value beyond(const event* ev, time_value t, const event_clock& c, int dir) {
    return raw_step(ev, dir > 0 ? t : t - 1, c, dir);
}

// The occurrence in direction `dir` that no skip row or pause leaves out.
// Forwards the search starts from the minute before a pause ends; backwards
// an occurrence in the pause means every earlier one lies in it too.
time_value occurrence_on(const event* ev, time_value now, time_clock clock, int dir) {
    const event_clock c = clock_of(ev, clock);
    if (!has_skips(ev)) return raw_step(ev, now, c, dir);
    const event_world w = event_world_of(ev);
    if (dir > 0 && w.paused_until != PAUSE_NONE) {
        const time_value end = moment_of(w.paused_until, c);
        if (end != TIME_NEVER && end - 60 > now) now = end - 60;
    }
    time_value found = raw_step(ev, now, c, dir);
    for (int round = 0; found != TIME_NEVER && round < SKIP_ROUNDS_MOST; ++round) {
        switch (why_skipped(ev, found, c)) {
            case NOT_SKIPPED: return found;
            case SKIPPED_DAY: {
                // The day's last minute the walk meets: forwards before the next day, backwards its first.
                const int64_t day = floor_div(calendar_of(found, c), 86400) + (dir > 0 ? 1 : 0);
                const time_value edge = moment_of(day * 86400, c) - (dir > 0 ? 60 : 0);
                found = beyond(ev, dir > 0 ? std::max(found, edge) : std::min(found, edge), c, dir);
                break;
            }
            case SKIPPED_PAUSE:
                if (dir < 0) return TIME_NEVER;
                found = beyond(ev, found, c, dir);
                break;
            case SKIPPED_ONCE: found = beyond(ev, found, c, dir); break;
        }
    }
    return TIME_NEVER;
}

}  // namespace

time_value previous_occurrence_on(const event* ev, time_value now, time_clock clock) {
    return occurrence_on(ev, now, clock, -1);
}

time_value next_occurrence_on(const event* ev, time_value now, time_clock clock) {
    return occurrence_on(ev, now, clock, 1);
}

bool event_has_skips(const event* ev) {
    if (!ev->has_extras) return false;
    const event_world w = event_world_of(ev);
    return w.skip_days > 0 || w.skip_once > 0 || w.paused_until != PAUSE_NONE;
}

time_value next_occurrence_unskipped_on(const event* ev, time_value now, time_clock clock) {
    return raw_step(ev, now, clock_of(ev, clock), 1);
}

const char* occurrence_skip_reason(const event* ev, time_value t, time_clock clock) {
    if (!event_has_skips(ev)) return nullptr;
    switch (why_skipped(ev, t, clock_of(ev, clock))) {
        case SKIPPED_DAY: return "a skipped day";
        case SKIPPED_ONCE: return "skipped once";
        case SKIPPED_PAUSE: return "paused";
        case NOT_SKIPPED: break;
    }
    return nullptr;
}

time_value occurrence_unmoved_on(const event* ev, time_value t, time_clock clock) {
    if (!ev->has_extras) return t;
    const event_flow flow = event_flow_of(ev);
    if (flow.spread == 0 && flow.random_delay == 0) return t;
    const time_value p = plain_step(ev, t, clock_of(ev, clock), -1);
    return p == TIME_NEVER ? t : p;
}

int event_spread_offset(const event* ev) {
    if (!ev->has_extras) return 0;
    const int spread = event_flow_of(ev).spread;
    return spread > 1 ? flow_spread_offset(svc_user_name(), event_name_of(ev), spread) : 0;
}

int64_t event_calendar_of(const event* ev, time_value t, time_clock clock) {
    return calendar_of(t, clock_of(ev, clock));
}
