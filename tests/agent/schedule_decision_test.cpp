// The scheduler's decision of one turn, made from a list of events, the
// programs that run and the time alone: a table of turns, each with what
// it must decide, in order.
#include "agent/schedule_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/event_list.h"
#include "agent/run_queue.h"
#include "support/event_list_testing.h"
#include "support/tz_pin.h"

namespace {

// Seconds in a day. It moves an occurrence to tomorrow and turns a time into a day number.
constexpr time_value DAY = 86400;
constexpr time_value AT_10 = 1798761600 + 10 * 3600;  // 2027-01-01 10:00 UTC

// An event due daily at 10:00, as the row says (RAN_TODAY: next due tomorrow).
enum event_kind { PLAIN, RAN_TODAY, SKIPS_TODAY, DEADLINE_1, DEADLINE_5, DISABLED };

// Builds the event from a reset, so that a deadline or skipped day set for the one before it does
// not carry over, and puts it in the event list.
event_node* add_daily(const char* name, event_kind kind) {
    event_reset();
    event_name(name);
    event_action("/bin/true");
    event_hour(10);
    event_minute(0);
    // The skipped day is given as a whole number of days since 1970: the division drops the ten
    // hours, which leaves 20819 for 2027-01-01.
    if (kind == SKIPS_TODAY) event_skip_day(int32_t(AT_10 / DAY));
    if (kind == DEADLINE_1) event_deadline(1);
    if (kind == DEADLINE_5) event_deadline(5);
    if (kind == DISABLED) event_disabled(true);
    event_node* node = event_node_new("test", event_make());
    // The next due time is given outright, not worked out from the hour and minute rows, so each
    // kind starts the turn in a known state.
    event_insert_at(node, kind == DISABLED ? TIME_NEVER : kind == RAN_TODAY ? AT_10 + DAY : AT_10);
    return node;
}

// The defaults let a row end after its due time; a row for a second try has to write out the null
// reason to reach the try number.
struct wanted {
    const char* name;
    decision_kind kind;
    decision_source source;
    // For a run by hand this is the time it was asked for; for a try it is the due time of the
    // first run, 10:00, not the 10:05 it was planned for.
    time_value due;
    const char* reason = nullptr;  // for a skip
    int try_number = 1;
};

struct turn_case {
    const char* what;
    std::vector<std::pair<const char*, event_kind>> events;  // in list order
    std::vector<const char*> queued;                         // asked to run by hand, oldest first
    std::vector<const char*> trying;                         // a try 2 planned for 10:05, of the 10:00 run
    std::vector<const char*> running;
    // Set by hand and not derived from the running list, so a case can have a program running and
    // a slot free as well.
    int free_slots;
    time_value now;
    std::vector<wanted> decisions;
};

// Times are given relative to 10:00, so a run asked for at 09:59 reads "due -60". The reason
// becomes "-" when null, since a null pointer must not be appended to a string.
std::string describe(const turn_decision& d) {
    return std::string(event_name_of(d.node->event)) + " kind " + std::to_string(d.kind) + " from " +
           std::to_string(d.source) + " due " + std::to_string(d.due - AT_10) + " try " +
           std::to_string(d.try_number) + " " + (d.reason != nullptr ? d.reason : "-");
}
// Must give the same text, word for word, as the overload for a real decision, because the two are
// compared as strings.
std::string describe(const wanted& w) {
    return std::string(w.name) + " kind " + std::to_string(w.kind) + " from " + std::to_string(w.source) +
           " due " + std::to_string(w.due - AT_10) + " try " + std::to_string(w.try_number) + " " +
           (w.reason != nullptr ? w.reason : "-");
}

TEST(ScheduleDecision, ATableOfTurns) {
    // The events' hour 10 is local time; with the zone pinned to UTC it falls on AT_10 whatever
    // the machine's zone.
    tz_pin zone("UTC0");
    // 10:03 lies beyond a deadline of 1 minute but within one of 5; 10:06 lies after the 10:05 of
    // a planned try.
    const time_value AT_10_03 = AT_10 + 180, AT_10_06 = AT_10 + 360;
    // Decisions are expected from the queue first, then the schedule, then the tries. A run that
    // waits takes no slot: with "a" running and one slot free, the run of "a" by hand waits, its
    // occurrence is skipped and "b" still starts.
    const turn_case cases[] = {
        {"a due event starts in a free slot",
         {{"a", PLAIN}},
         {},
         {},
         {},
         1,
         AT_10,
         {{"a", DECIDE_START, FROM_SCHEDULE, AT_10}}},
        {"without a slot it waits",
         {{"a", PLAIN}},
         {},
         {},
         {},
         0,
         AT_10,
         {{"a", DECIDE_WAIT, FROM_SCHEDULE, AT_10}}},
        {"one slot for two: the first in list order",
         {{"a", PLAIN}, {"b", PLAIN}},
         {},
         {},
         {},
         1,
         AT_10,
         {{"a", DECIDE_START, FROM_SCHEDULE, AT_10}, {"b", DECIDE_WAIT, FROM_SCHEDULE, AT_10}}},
        {"a minute that comes while it runs is skipped",
         {{"a", PLAIN}},
         {},
         {},
         {"a"},
         1,
         AT_10,
         {{"a", DECIDE_SKIP, FROM_SCHEDULE, AT_10, SKIP_STILL_RUNNING}}},
        {"a skipped day is skipped even without a slot",
         {{"a", SKIPS_TODAY}},
         {},
         {},
         {},
         0,
         AT_10,
         {{"a", DECIDE_SKIP, FROM_SCHEDULE, AT_10, "a skipped day"}}},
        {"beyond its deadline it is skipped",
         {{"a", DEADLINE_1}},
         {},
         {},
         {},
         1,
         AT_10_03,
         {{"a", DECIDE_SKIP, FROM_SCHEDULE, AT_10, SKIP_LATE}}},
        {"within its deadline it starts late",
         {{"a", DEADLINE_5}},
         {},
         {},
         {},
         1,
         AT_10_03,
         {{"a", DECIDE_START, FROM_SCHEDULE, AT_10}}},
        {"a run by hand comes first and its occurrence finds it running",
         {{"a", PLAIN}},
         {"a"},
         {},
         {},
         2,
         AT_10,
         {{"a", DECIDE_START, FROM_QUEUE, AT_10 - 60},
          {"a", DECIDE_SKIP, FROM_SCHEDULE, AT_10, SKIP_STILL_RUNNING}}},
        {"a run by hand waits for its own program",
         {{"a", PLAIN}, {"b", PLAIN}},
         {"a"},
         {},
         {"a"},
         1,
         AT_10,
         {{"a", DECIDE_WAIT, FROM_QUEUE, AT_10 - 60},
          {"a", DECIDE_SKIP, FROM_SCHEDULE, AT_10, SKIP_STILL_RUNNING},
          {"b", DECIDE_START, FROM_SCHEDULE, AT_10}}},
        {"a try that has come starts",
         {{"a", RAN_TODAY}},
         {},
         {"a"},
         {},
         1,
         AT_10_06,
         {{"a", DECIDE_START, FROM_RETRY, AT_10, nullptr, 2}}},
        {"a try waits while its event's program runs",
         {{"a", PLAIN}},
         {},
         {"a"},
         {},
         1,
         AT_10_06,
         {{"a", DECIDE_START, FROM_SCHEDULE, AT_10}, {"a", DECIDE_WAIT, FROM_RETRY, AT_10, nullptr, 2}}},
        {"a try of a disabled event goes",
         {{"d", DISABLED}},
         {},
         {"d"},
         {},
         1,
         AT_10_06,
         {{"d", DECIDE_DROP, FROM_RETRY, AT_10, nullptr, 2}}},
        {"a try whose next occurrence came first goes",
         {{"a", PLAIN}},
         {},
         {"a"},
         {},
         0,
         AT_10_06,
         {{"a", DECIDE_WAIT, FROM_SCHEDULE, AT_10}, {"a", DECIDE_DROP, FROM_RETRY, AT_10, nullptr, 2}}},
    };
    for (const turn_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The events go in first, as the queue, the tries and the running list below look them up
        // by name.
        for (const auto& [name, kind] : c.events) add_daily(name, kind);
        turn_state state{c.now, CLOCK_STANDARD, c.free_slots, {}};
        for (const char* name : c.queued) run_queue_add(event_find(name), AT_10 - 60);
        for (const char* name : c.trying) {
            event_node* node = event_find(name);
            // Filled by position: try 2, planned for 10:05, of the run due at 10:00. The order
            // must follow the struct's fields.
            schedule_of(node) = {0, 0, 2, AT_10 + 300, AT_10, nullptr, false, {}, {}};
            chain_append(&planned_tries, node);
        }
        // No program is started; being in this list is all that makes an event count as running.
        for (const char* name : c.running) state.running.push_back(event_find(name));
        const std::vector<turn_decision> got = decide_turn(state);
        std::vector<std::string> got_text, wanted_text;
        for (const turn_decision& d : got) got_text.push_back(describe(d));
        for (const wanted& w : c.decisions) wanted_text.push_back(describe(w));
        // Comparing whole vectors also catches a missing, extra or misplaced decision. A mismatch
        // does not end the test, so the list is still cleared for the next case.
        EXPECT_EQ(got_text, wanted_text);
        clear_event_list();
    }
    // The queue and the planned tries are shared by all cases; clearing the events must empty them
    // too, or entries would carry over into later turns.
    EXPECT_EQ(run_queue.first, nullptr);
    EXPECT_EQ(planned_tries.first, nullptr);
}

}  // namespace
