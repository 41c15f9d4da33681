// Why the last occurrence of an event did not run: a table of statuses of a
// daily event due at 03:00 (UTC), one row a reason.
#include "event/missed_run.h"

#include <gtest/gtest.h>

#include <string>

#include "common/alloc.h"
#include "support/tz_pin.h"

namespace {

// Time values here are seconds since 1970, so adding DAY moves to the same time on the next date.
constexpr time_value DAY = 86400;
constexpr time_value JAN_1_2027 = 1798761600;  // 2027-01-01 00:00 UTC
// The first due time in the table; adding n * DAY gives 03:00 on January 1 + n.
constexpr time_value AT_3 = JAN_1_2027 + 3 * 3600;

// The values double as indexes into `events` in the test, so their order must match the order of
// that array.
enum daily_kind { PLAIN, PAUSED, DEADLINE_30, SKIPS_JAN_2, SKIPS_ONCE_JAN_2 };

// Builds an event due daily at 03:00, since months and days are left unset, plus the one trait its
// kind names. Reset comes first so that a trait does not carry over from the event built before.
owned<event> daily(daily_kind kind) {
    event_reset();
    event_name("backup");
    event_action("true");
    event_hour(3);
    event_minute(0);
    // The pause ends on January 31 at 03:00.
    if (kind == PAUSED) event_paused_until(AT_3 + 30 * DAY);
    if (kind == DEADLINE_30) event_deadline(30);
    // A skipped date is given as whole days since 1970: the division drops the three hours,
    // leaving 20820 for January 2. The skip-once form below takes the due moment itself in
    // seconds.
    if (kind == SKIPS_JAN_2) event_skip_day(int32_t((AT_3 + DAY) / DAY));
    if (kind == SKIPS_ONCE_JAN_2) event_skip_once(AT_3 + DAY);
    return event_make();
}

// Describes an enabled event whose last run has ended. A `start` of 0 means it started when due; a
// different start makes it a late one.
event_status with_last(run_result result, time_value due, time_value end, time_value next,
                       time_value start = 0) {
    event_status st{};
    st.enabled = true;
    st.has_last = true;
    st.last.due = due;
    st.last.start = start != 0 ? start : due;
    st.last.end = end;
    st.last.ended = true;
    st.last.result = result;
    st.next = next;
    return st;
}

TEST(MissedRun, SaysWhyTheLastOccurrenceDidNotRun) {
    // The expected texts contain clock times, so the zone must be fixed for them to match.
    tz_pin utc("UTC0");
    const owned<event> events[] = {daily(PLAIN), daily(PAUSED), daily(DEADLINE_30), daily(SKIPS_JAN_2),
                                   daily(SKIPS_ONCE_JAN_2)};
    event_status disabled = with_last(RUN_OK, AT_3, AT_3 + 5, AT_3 + DAY);
    disabled.enabled = false;
    event_status running = with_last(RUN_RUNNING, AT_3, 0, AT_3 + DAY);
    // A run still going needs three changes together: the running flag, the result, and `ended`
    // cleared with no end time.
    running.running = true;
    running.last.ended = false;
    const time_value JAN_2 = AT_3 + DAY;
    struct row {
        daily_kind kind;
        event_status st;
        time_value now;
        std::string said;
    };
    // The reason follows from the last run, the next due time and `now`. In the third row the last
    // run was on January 1 and it is now January 3, 04:00: two occurrences are missing and the
    // earlier is named. In the fourth the run of January 1 ended on January 2 at 05:00, so it
    // covered 03:00 that day. An empty text means there is nothing to explain.
    const row rows[] = {
        {PLAIN, with_last(RUN_OK, AT_3, AT_3 + 5, JAN_2), AT_3 + 7 * 3600, ""},  // ran, the next to come
        {PLAIN, running, AT_3 + 60, ""},
        {PLAIN, with_last(RUN_OK, AT_3, AT_3 + 5, AT_3 + 3 * DAY), AT_3 + 2 * DAY + 3600,
         "Did not run at 2027-01-02 03:00: the agent was not running."},
        {PLAIN, with_last(RUN_STATUS, AT_3, JAN_2 + 7200, AT_3 + 2 * DAY), JAN_2 + 9000,
         "Did not run at 2027-01-02 03:00: the run before still went on."},
        // A skipped row recorded as the minute came: the run before still ran.
        {PLAIN, with_last(RUN_SKIPPED, JAN_2, JAN_2, AT_3 + 2 * DAY), JAN_2 + 600,
         "Did not run at 2027-01-02 03:00: the run before still went on."},
        {DEADLINE_30, with_last(RUN_SKIPPED, JAN_2, JAN_2, AT_3 + 2 * DAY), JAN_2 + 600,
         "Did not run at 2027-01-02 03:00: the run before still went on."},
        // One recorded more than the deadline late.
        {DEADLINE_30, with_last(RUN_SKIPPED, AT_3, AT_3 + 4000, JAN_2, AT_3 + 4000), AT_3 + 7200,
         "Did not run at 2027-01-01 03:00: too late for its deadline."},
        {SKIPS_JAN_2, with_last(RUN_SKIPPED, JAN_2, JAN_2, AT_3 + 2 * DAY), JAN_2 + 600,
         "Did not run at 2027-01-02 03:00: a skipped date."},
        {SKIPS_ONCE_JAN_2, with_last(RUN_SKIPPED, JAN_2, JAN_2, AT_3 + 2 * DAY), JAN_2 + 600,
         "Did not run at 2027-01-02 03:00: a skipped date."},
        {PLAIN, disabled, AT_3 + 2 * DAY, "Does not run: the event is disabled."},
        {PAUSED, with_last(RUN_OK, AT_3, AT_3 + 5, AT_3 + 31 * DAY), AT_3 + 2 * DAY,
         "Does not run: the event is paused."},
        // The pause is over; the last skip was for it.
        {PAUSED, with_last(RUN_SKIPPED, AT_3 + 29 * DAY, AT_3 + 29 * DAY, AT_3 + 31 * DAY),
         AT_3 + 30 * DAY + 60, "Did not run at 2027-01-30 03:00: the event was paused."},
        {PAUSED, with_last(RUN_OK, AT_3 + 31 * DAY, AT_3 + 31 * DAY + 5, AT_3 + 32 * DAY),
         AT_3 + 31 * DAY + 60, ""},
    };
    // The expected text is printed on failure to tell which row it was, and the remaining rows are
    // still checked.
    for (const row& r : rows)
        EXPECT_EQ(why_not_run_text(events[r.kind].get(), r.st, r.now, CLOCK_STANDARD), r.said) << r.said;
}

}  // namespace
