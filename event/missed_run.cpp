// The reasons, in order: the event is disabled or paused; its last run was
// a skip, for a skipped date or the pause, because the run before still went
// on, or too late for its deadline (the agent skips a late minute only after
// more minutes than the deadline, and a minute of a running event as it
// comes); or a minute of its pattern passed after its last run without a
// run: while that run still went on, or else while the agent was not running.
#include "event/missed_run.h"

#include <cstdio>
#include <cstring>

#include "event/next_on_clock.h"

namespace {

// "YYYY-MM-DD HH:MM" on the clock.
std::string minute_text(time_value t, time_clock clock) {
    broken_time bt = clock_time(t, clock);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes);
    return text;
}

time_value floor_minutes(time_value seconds) { return seconds >= 0 ? seconds / 60 : -((59 - seconds) / 60); }

std::string skip_reason(const event* ev, const run_record& skip, time_clock clock) {
    if (const char* world = occurrence_skip_reason(ev, skip.due, clock))
        return std::strcmp(world, "paused") == 0 ? "the event was paused" : "a skipped date";
    if (ev->deadline != LIMIT_NONE && floor_minutes(skip.start - skip.due) > ev->deadline)
        return "too late for its deadline";
    return "the run before still went on";
}

}  // namespace

std::string why_not_run_text(const event* ev, const event_status& st, time_value now, time_clock clock) {
    if (!st.enabled) return "Does not run: the event is disabled.";
    int64_t paused_until = event_world_of(ev).paused_until;
    if (paused_until != PAUSE_NONE && paused_until > event_calendar_of(ev, now, clock))
        return "Does not run: the event is paused.";
    if (!st.has_last || st.running) return "";
    const run_record& last = st.last;
    if (last.result == RUN_SKIPPED)
        return "Did not run at " + minute_text(last.due, clock) + ": " + skip_reason(ev, last, clock) + ".";
    if (last.result == RUN_MISSED && next_occurrence_on(ev, last.due, clock) > now)
        return "Did not run at " + minute_text(last.due, clock) + ": the agent was not running.";
    time_value missed = next_occurrence_on(ev, last.due, clock);
    if (missed == TIME_NEVER) return "";
    // The agent's next run lies past that minute, which is over: it passed without a run.
    if (missed + 60 > now || st.next <= missed) return "";
    std::string when = "Did not run at " + minute_text(missed, clock);
    if (last.ended && last.end > missed && last.result != RUN_MISSED)
        return when + ": the run before still went on.";
    return when + ": the agent was not running.";
}
