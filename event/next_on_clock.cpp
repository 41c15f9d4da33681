// The next and previous occurrences on the local wall clock: the calendar
// search turns the wheels over wall-clock fields, and each minute it finds is
// mapped to the moments the clock shows it, with the rules for skipped and
// repeated minutes.
#include "event/next_on_clock.h"

#include <algorithm>

#include "common/wall_clock.h"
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
time_value search_wall(const event* ev, int64_t wall, time_value now, bool all_hours, clock_span* near) {
    broken_time t = calendar_time(wall);
    for (;;) {
        if (!find_next(ev, &t)) return TIME_NEVER;
        const wall_moments m = wall_clock_moments(calendar_seconds(t), near);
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

time_value next_on_wall_clock(const event* ev, time_value now) {
    const clock_span span = wall_clock_span(now);
    clock_span near = span;
    const bool all_hours = every_hour(ev);
    const time_value found = search_wall(ev, wall_of(now, span), now, all_hours, &near);
    if (!all_hours || found <= span.end) return found;
    return std::min(found, second_pass(ev, now, span));
}

// The latest moment at or before `now` for the matching wall minutes at or
// before `wall`, the same rules read backwards.
time_value search_wall_back(const event* ev, int64_t wall, time_value now, bool all_hours, clock_span* near) {
    broken_time t = calendar_time(wall);
    for (;;) {
        if (!find_previous(ev, &t)) return TIME_NEVER;
        const int64_t found = calendar_seconds(t);
        const wall_moments m = wall_clock_moments(found, near);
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

time_value previous_on_wall_clock(const event* ev, time_value now) {
    const clock_span span = wall_clock_span(now);
    clock_span near = span;
    const time_value found = search_wall_back(ev, wall_of(now, span), now, every_hour(ev), &near);
    if (found != TIME_NEVER && found >= span.start) return found;
    const time_value earlier_pass = first_pass_before(ev, now, span);
    if (earlier_pass == TIME_NEVER) return found;
    return found == TIME_NEVER ? earlier_pass : std::max(found, earlier_pass);
}

}  // namespace

time_value previous_occurrence_on(const event* ev, time_value now, time_clock clock) {
    if (clock == CLOCK_STANDARD) return previous_occurrence(ev, now);
    return previous_on_wall_clock(ev, now);
}

time_value next_occurrence_on(const event* ev, time_value now, time_clock clock) {
    if (clock == CLOCK_STANDARD) return next_occurrence(ev, now);
    return next_on_wall_clock(ev, now);
}
