// Why the last occurrence of an event did not run, as the panel says it:
// a table of statuses of a daily event due at 03:00 (UTC).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/tz_pin.h"
#include "ua/missed_run.h"

namespace {

constexpr time_value DAY = 86400;
constexpr time_value JAN_1_2027 = 1798761600;  // 2027-01-01 00:00 UTC
// 10800 seconds past midnight, which reads as 03:00 only while the test pins the zone to UTC.
constexpr time_value AT_3 = JAN_1_2027 + 3 * 3600;

// The event_ setters fill shared state that event_make reads, so the reset comes first: without it
// a second call could inherit fields from the first. The caller frees the result.
event* daily(bool paused) {
    event_reset();
    event_name("backup");
    event_action("true");
    event_hour(3);
    event_minute(0);
    // The pause ends on 31 January at 03:00, before the run of 1 February in the table's last row.
    if (paused) event_paused_until(AT_3 + 30 * DAY);
    return event_make();
}

// The run starts exactly when due and has always ended, so rows differ only in result and times.
event_status with_last(run_result result, time_value due, time_value end, time_value next) {
    event_status st{};
    st.enabled = true;
    st.has_last = true;
    st.last.due = due;
    st.last.start = due;
    st.last.end = end;
    st.last.ended = true;
    st.last.result = result;
    st.next = next;
    return st;
}

TEST(MissedRun, SaysWhyTheLastOccurrenceDidNotRun) {
    tz_pin utc("UTC0");
    event* ev = daily(false);
    event* paused = daily(true);
    event_status disabled = with_last(RUN_OK, AT_3, AT_3 + 5, AT_3 + DAY);
    disabled.enabled = false;
    struct row {
        const event* ev;
        event_status st;
        time_value now;
        std::string said;
    };
    // In the second row now is 3 January 04:00 and two occurrences have passed, yet the text names
    // the earlier, 2 January. In the third the run ended on 2 January at 05:00, two hours after
    // that day's occurrence fell due.
    const row rows[] = {
        {ev, with_last(RUN_OK, AT_3, AT_3 + 5, AT_3 + DAY), AT_3 + 7 * 3600,
         ""},  // ran, the next still to come
        {ev, with_last(RUN_OK, AT_3, AT_3 + 5, AT_3 + 3 * DAY), AT_3 + 2 * DAY + 3600,
         "Did not run at 2027-01-02 03:00: the agent was not running."},
        {ev, with_last(RUN_STATUS, AT_3, AT_3 + DAY + 7200, AT_3 + 2 * DAY), AT_3 + DAY + 9000,
         "Did not run at 2027-01-02 03:00: the run before still went on."},
        {ev, with_last(RUN_SKIPPED, AT_3, AT_3 + 4000, AT_3 + DAY), AT_3 + 7200,
         "Did not run at 2027-01-01 03:00: too late for its deadline."},
        {ev, disabled, AT_3 + 2 * DAY, "Does not run: the event is disabled."},
        {paused, with_last(RUN_OK, AT_3, AT_3 + 5, AT_3 + 31 * DAY), AT_3 + 2 * DAY,
         "Does not run: the event is paused."},
        {paused, with_last(RUN_OK, AT_3 + 31 * DAY, AT_3 + 31 * DAY + 5, AT_3 + 32 * DAY),
         AT_3 + 31 * DAY + 60, ""},  // the pause is over
    };
    for (const row& r : rows) EXPECT_EQ(why_not_run_text(r.ev, r.st, r.now), r.said) << r.said;
    // The rows only borrow both events, so they are freed after the loop.
    std::free(ev);
    std::free(paused);
}

}  // namespace
