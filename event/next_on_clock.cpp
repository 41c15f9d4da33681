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

// The first moment after `now` for the matching wall minutes after `wall`.
// A skipped minute runs at the jump; of a repeated one, an event for given
// hours takes only the first pass, which may lie before `now` already.
time_value search_wall(const event* ev, const zone_rules* zone, int64_t wall, time_value now, bool all_hours,
                       clock_span* near) {
    broken_time t = calendar_time(wall);
    for (;;) {
        if (!find_next(ev, &t)) return TIME_NEVER;
        const wall_moments m = zone_clock_moments(zone, calendar_seconds(t), near);
        if (m.count == 0) {
            if (m.jump > now) return m.jump;
        } else if (m.first > now) {
            return m.first;
        } else if (all_hours && m.count == 2 && m.second > now) {
            return m.second;
        }
    }
}

// An event for every hour, seen during the first pass of a repeated hour:
// the minutes of the repeat up to `now` come again after the change, before
// the minutes the wall-clock search went on to. The earliest of them, or
// TIME_NEVER. `span` holds `now`.
time_value second_pass(const event* ev, time_value now, const clock_span& span) {
    if (span.east_after >= span.east) return TIME_NEVER;
    const int64_t restart = span.end + span.east_after;  // the wall time the clock goes back to
    const int64_t repeat_end = span.end + span.east;     // and where the repeat ends
    if (wall_of(now, span) < restart) return TIME_NEVER;
    broken_time t = calendar_time(restart - MINUTE);
    if (!find_next(ev, &t)) return TIME_NEVER;
    const int64_t wall = calendar_seconds(t);
    if (wall >= repeat_end) return TIME_NEVER;
    const time_value moment = wall - span.east_after;
    return moment >= span.end && moment > now ? moment : TIME_NEVER;
}

time_value next_on_wall_clock(const event* ev, const zone_rules* zone, time_value now) {
    const clock_span span = zone_clock_span(zone, now);
    clock_span near = span;
    const bool all_hours = every_hour(ev);
    const time_value found = search_wall(ev, zone, wall_of(now, span), now, all_hours, &near);
    if (!all_hours || found <= span.end) return found;
    return std::min(found, second_pass(ev, now, span));
}

// The latest moment at or before `now` for the matching wall minutes at or
// before `wall`, the same rules read backwards.
time_value search_wall_back(const event* ev, const zone_rules* zone, int64_t wall, time_value now,
                            bool all_hours, clock_span* near) {
    broken_time t = calendar_time(wall);
    for (;;) {
        if (!find_previous(ev, &t)) return TIME_NEVER;
        const int64_t found = calendar_seconds(t);
        const wall_moments m = zone_clock_moments(zone, found, near);
        if (m.count == 0) {
            if (m.jump <= now) return m.jump;
        } else if (all_hours && m.count == 2 && m.second <= now) {
            return m.second;
        } else if (m.first <= now) {
            return m.first;
        }
        t = calendar_time(found - MINUTE);
    }
}

// During the second pass of a repeated stretch, the first pass's minutes
// after the wall time of `now` came before it: the latest of them, or
// TIME_NEVER. `span` holds `now`.
time_value first_pass_before(const event* ev, time_value now, const clock_span& span) {
    if (span.east_before <= span.east || wall_of(now, span) >= span.start + span.east_before)
        return TIME_NEVER;
    broken_time t = calendar_time(span.start + span.east_before - 1);  // the last second of the first pass
    if (!find_previous(ev, &t)) return TIME_NEVER;
    const time_value moment = calendar_seconds(t) - span.east_before;
    return moment < span.start ? moment : TIME_NEVER;
}

time_value previous_on_wall_clock(const event* ev, const zone_rules* zone, time_value now) {
    const clock_span span = zone_clock_span(zone, now);
    clock_span near = span;
    const time_value found = search_wall_back(ev, zone, wall_of(now, span), now, every_hour(ev), &near);
    if (found != TIME_NEVER && found >= span.start) return found;
    const time_value earlier_pass = first_pass_before(ev, now, span);
    if (earlier_pass == TIME_NEVER) return found;
    return found == TIME_NEVER ? earlier_pass : std::max(found, earlier_pass);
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

time_value plain_next(const event* ev, time_value now, const event_clock& c) {
    if (c.zone != nullptr) return next_on_wall_clock(ev, c.zone, now);
    if (c.clock == CLOCK_STANDARD) return next_occurrence(ev, now);
    return next_on_wall_clock(ev, nullptr, now);
}

time_value plain_previous(const event* ev, time_value now, const event_clock& c) {
    if (c.zone != nullptr) return previous_on_wall_clock(ev, c.zone, now);
    if (c.clock == CLOCK_STANDARD) return previous_occurrence(ev, now);
    return previous_on_wall_clock(ev, nullptr, now);
}

// The moment a spread moves the occurrence at p to: later by the offset, but
// never past the deadline nor into the next occurrence.
time_value spread_moment(const event* ev, time_value p, const event_clock& c) {
    int offset = c.spread_offset;
    if (ev->deadline != LIMIT_NONE) offset = std::min(offset, int(ev->deadline));
    const time_value next = plain_next(ev, p, c);
    if (next != TIME_NEVER) offset = int(std::min<time_value>(offset, (next - p) / MINUTE - 1));
    return p + MINUTE * std::max(offset, 0);
}

// The occurrences as the agent runs them: none for an event whose time
// pattern is not used, each moved by its spread. A moved occurrence stays
// before the next one, so the order of occurrences is kept.
time_value raw_next(const event* ev, time_value now, const event_clock& c) {
    if (c.no_clock) return TIME_NEVER;
    if (c.spread_offset == 0) return plain_next(ev, now, c);
    const time_value minute = floor_div(now, MINUTE) * MINUTE;
    const time_value before = plain_previous(ev, now, c);
    if (before != TIME_NEVER) {
        const time_value moved = spread_moment(ev, before, c);
        if (moved > minute) return moved;
    }
    const time_value p = plain_next(ev, now, c);
    return p == TIME_NEVER ? p : spread_moment(ev, p, c);
}

time_value raw_previous(const event* ev, time_value now, const event_clock& c) {
    if (c.no_clock) return TIME_NEVER;
    if (c.spread_offset == 0) return plain_previous(ev, now, c);
    const time_value p = plain_previous(ev, now, c);
    if (p == TIME_NEVER) return p;
    const time_value moved = spread_moment(ev, p, c);
    if (moved <= now) return moved;
    const time_value earlier = plain_previous(ev, p - 1, c);
    return earlier == TIME_NEVER ? earlier : spread_moment(ev, earlier, c);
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
    if (c.spread_offset != 0) t = plain_previous(ev, t, c);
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

}  // namespace

time_value previous_occurrence_on(const event* ev, time_value now, time_clock clock) {
    const event_clock c = clock_of(ev, clock);
    time_value found = raw_previous(ev, now, c);
    if (!has_skips(ev)) return found;
    for (int round = 0; found != TIME_NEVER && round < SKIP_ROUNDS_MOST; ++round) {
        switch (why_skipped(ev, found, c)) {
            case NOT_SKIPPED: return found;
            case SKIPPED_PAUSE: return TIME_NEVER;  // every earlier one lies in the pause too
            case SKIPPED_DAY: {
                const int64_t day_start = floor_div(calendar_of(found, c), 86400) * 86400;
                found = raw_previous(ev, std::min(found, moment_of(day_start, c)) - 1, c);
                break;
            }
            case SKIPPED_ONCE: found = raw_previous(ev, found - 1, c); break;
        }
    }
    return TIME_NEVER;
}

time_value next_occurrence_on(const event* ev, time_value now, time_clock clock) {
    const event_clock c = clock_of(ev, clock);
    if (!has_skips(ev)) return raw_next(ev, now, c);
    const event_world w = event_world_of(ev);
    if (w.paused_until != PAUSE_NONE) {
        // The search goes on from the minute before the pause ends.
        const time_value end = moment_of(w.paused_until, c);
        if (end != TIME_NEVER && end - 60 > now) now = end - 60;
    }
    time_value found = raw_next(ev, now, c);
    for (int round = 0; found != TIME_NEVER && round < SKIP_ROUNDS_MOST; ++round) {
        switch (why_skipped(ev, found, c)) {
            case NOT_SKIPPED: return found;
            case SKIPPED_DAY: {
                const int64_t next_day = (floor_div(calendar_of(found, c), 86400) + 1) * 86400;
                found = raw_next(ev, std::max(found, moment_of(next_day, c) - 60), c);
                break;
            }
            case SKIPPED_ONCE:
            case SKIPPED_PAUSE: found = raw_next(ev, found, c); break;
        }
    }
    return TIME_NEVER;
}

bool event_has_skips(const event* ev) {
    if (!ev->has_extras) return false;
    const event_world w = event_world_of(ev);
    return w.skip_days > 0 || w.skip_once > 0 || w.paused_until != PAUSE_NONE;
}

time_value next_occurrence_unskipped_on(const event* ev, time_value now, time_clock clock) {
    return raw_next(ev, now, clock_of(ev, clock));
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
    const time_value p = plain_previous(ev, t, clock_of(ev, clock));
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
