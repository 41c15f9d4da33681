// The reasons, in order: the event is disabled or paused; its last run was
// a skip (too late for its deadline); or a minute of its pattern passed
// after its last run without a run: while that run still went on (the
// minute is skipped), or else while the agent was not running.
#include "ua/missed_run.h"

#include <vector>

#include "event/next_on_clock.h"
#include "ua/run_times.h"

std::string why_not_run_text(const event* ev, const event_status& st, time_value now) {
    if (!st.enabled) return "Does not run: the event is disabled.";
    int64_t paused_until = event_world_of(ev).paused_until;
    if (paused_until != PAUSE_NONE && paused_until > event_calendar_of(ev, now, CLOCK_STANDARD))
        return "Does not run: the event is paused.";
    if (!st.has_last || st.running) return "";
    const run_record& last = st.last;
    if (last.result == RUN_SKIPPED)
        return "Did not run at " + stamp_text(last.due).substr(0, 16) + ": too late for its deadline.";
    std::vector<time_value> after = next_run_times(ev, last.due, 1);
    if (after.empty()) return "";
    time_value missed = after.front();
    // The agent's next run lies past that minute, which is over: it passed without a run.
    if (missed + 60 > now || st.next <= missed) return "";
    std::string when = "Did not run at " + stamp_text(missed).substr(0, 16);
    if (last.ended && last.end > missed) return when + ": the run before still went on.";
    return when + ": the agent was not running.";
}
