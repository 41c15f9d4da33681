// The plain-words reading of schedules, one case for each form of the
// pattern, and the warnings about actions.
#include "event/schedule_words.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "event/event_testing.h"

namespace {

// Builds one event from the builder that the event_ calls share. The reset comes first because
// whatever an earlier case set would otherwise still be there. The name and action go in before
// fill runs, so a case adds only the parts of the schedule it is about.
event_ptr made(const std::function<void()>& fill, const char* action = "/bin/true") {
    event_reset();
    event_name("x");
    event_action(action);
    fill();
    return event_make();
}

// The table stores each fill as a function and runs none of them while it is being built. They run
// one at a time in the loop below, each on a freshly reset builder, so the order of the cases does
// not matter. The texts are compared whole, commas and joining words included.
TEST(ScheduleWordsTest, EachFormOfThePatternReads) {
    struct {
        const char* expected;
        std::function<void()> fill;
    } cases[] = {
        {"every minute every day", [] {}},
        // Month 1 is February; an hour without minutes is every minute of it.
        {"at 08:00 every day in February", [] { event_month(1), event_hour(8), event_minute(0); }},
        {"every minute from 08:00 to 08:59, Monday to Friday",
         [] {
             // With no minute set, hour 8 reads as the span 08:00 to 08:59. Weekdays 0 to 4 are
             // neighbours, so they read as a range and not as a list.
             event_hour(8);
             for (int d = 0; d < 5; ++d) event_wday(d);
         }},
        {"every minute from 08:00 to 10:59 and from 14:00 to 14:59 every day",
         [] { event_hour(8), event_hour(9), event_hour(10), event_hour(14); }},
        {"at minute 5 of every hour every day", [] { event_minute(5); }},
        {"every 15 minutes every day",
         [] { event_minute(0), event_minute(15), event_minute(30), event_minute(45); }},
        {"at minutes 5, 25 and 45 of every hour every day",
         [] { event_minute(5), event_minute(25), event_minute(45); }},
        {"at 08:00, 08:45, 18:00 and 18:45 every day",
         [] { event_hour(8), event_hour(18), event_minute(0), event_minute(45); }},
        {"every 30 minutes of the hours 8 to 18 every day",
         [] {
             // Eleven hours by two minutes make 22 times a day, and the reading names the step and
             // the hours. The two hours by two minutes of the case before last are listed as four
             // times.
             for (int h = 8; h <= 18; ++h) event_hour(h);
             event_minute(0), event_minute(30);
         }},
        // Weekday 0 is Monday, 6 Sunday.
        {"at 18:30, Monday, Wednesday and Sunday",
         [] { event_wday(0), event_wday(2), event_wday(6), event_hour(18), event_minute(30); }},
        {"at 08:00, on days 1, 15, 20 and 31 of the month in January, April, July and October",
         [] {
             // Days of the month count from 1 but months count from 0, so 0, 3, 6 and 9 are
             // January, April, July and October.
             for (int d : {1, 15, 20, 31}) event_mday(d);
             for (int m : {0, 3, 6, 9}) event_month(m);
             event_hour(8), event_minute(0);
         }},
        {"at 12:00, on day 1 of the month, on the last day of the month or on the day 2 days before the "
         "last day of the month",
         [] {
             // Days from the end count back from 0, the last day. In a month of 31 days these
             // three calls name the 1st, the 31st and the 29th.
             event_mday(1), event_mday_from_end(0), event_mday_from_end(2), event_hour(12), event_minute(0);
         }},
        {"at 09:00, on the first Monday or last Friday of the month",
         [] { event_wday_nth(0, 1), event_wday_nth(4, NTH_LAST), event_hour(9), event_minute(0); }},
        {"at 00:00 every day in January to March and December in the years 1990, 1991 and 1993",
         [] {
             // Months 0, 1 and 2 close up into "January to March", while 11 stands alone as
             // December.
             for (int m : {0, 1, 2, 11}) event_month(m);
             // Both ends of a year range are included. The pair 1990 and 1991 is still listed year
             // by year.
             event_year(1990, 1991), event_year(1993, 1993), event_hour(0), event_minute(0);
         }},
        {"at 00:00 every day in the year 2030",
         [] { event_year(2030, 2030), event_hour(0), event_minute(0); }},
        {"at 03:15 every day (disabled)", [] { event_hour(3), event_minute(15), event_disabled(true); }},
        // The rows of the event's own world that change when it runs.
        {"at 09:00 every day on the clock of Europe/Berlin, skipping 2 days, skipping 1 occurrence, paused "
         "until "
         "1970-01-02 08:00, retried 3 times 5 min apart when it fails",
         [] {
             // Skipped days are day numbers counted from 1 January 1970, so 1 and 2 are 2 and 3
             // January. The words give only how many there are.
             event_hour(9), event_minute(0), event_zone("Europe/Berlin"), event_skip_day(1),
                 event_skip_day(2);
             // The pause is 86400 + 28800 = 115200 seconds, one day and eight hours after the
             // start of 1970. It is printed as 08:00 with no shift for the event's zone.
             event_skip_once(60), event_paused_until(86400 + 8 * 3600), event_retry(3, 5);
         }},
        {"at 09:00 every day",
         [] { event_hour(9), event_minute(0), event_directory("~/x"), event_notify(NOTIFY_NEVER); }},
        // A random delay of 0 to N-1 whole minutes, as the agent draws it.
        {"at 09:00 every day, delayed 0 to 9 min at random",
         [] { event_hour(9), event_minute(0), event_flow_row(EXTRA_RANDOM_DELAY, "10"); }},
        {"at 09:00 every day, with no random delay (Random-delay: 1 is 0 minutes)",
         [] { event_hour(9), event_minute(0), event_flow_row(EXTRA_RANDOM_DELAY, "1"); }},
        // Runs at start are never moved by a delay.
        {"at each start, never delayed (Spread and Random-delay move only times of its own)",
         [] { event_flow_row(EXTRA_AT, "start"), event_flow_row(EXTRA_RANDOM_DELAY, "30"); }},
        // Sets that hold only values no calendar has never match.
        {"never: no month in its month set comes in a calendar", [] { event_set_months(1u << 12); }},
        {"never: no day in its day set comes in a calendar", [] { event_set_days(DAY_OF_WEEK, 1u << 7); }},
    };
    for (const auto& c : cases) {
        event_ptr ev = made(c.fill);
        EXPECT_EQ(schedule_words(ev.get()), c.expected);
    }
}

// Shell characters draw the warning only when no shell is named to read them: the same kind of
// text passes behind sh -c or bash -c, also when env and an assignment come first. A single &
// inside a word passes, while && between words does not.
TEST(ScheduleWordsTest, ActionsWithShellSyntaxOrNoneAreWarnedOf) {
    struct {
        const char* action;
        const char* expected;
    } cases[] = {
        {"", TEXT_NO_ACTION},
        {"echo a | tr a b", TEXT_NO_SHELL},
        {"date > /tmp/f", TEXT_NO_SHELL},
        {"cat < f", TEXT_NO_SHELL},
        {"true; false", TEXT_NO_SHELL},
        {"make && make install", TEXT_NO_SHELL},
        {"echo $HOME", TEXT_NO_SHELL},
        {"echo `date`", TEXT_NO_SHELL},
        {"rm /tmp/*.log", TEXT_NO_SHELL},
        {"/usr/bin/backup --all /home", nullptr},
        {"/bin/sh -c \"echo a | tr a b > f\"", nullptr},
        {"bash -c 'ls *'", nullptr},
        {"env A=1 sh -c 'echo $A'", nullptr},
        {"env A=1 echo $A", TEXT_NO_SHELL},
        {"echo a&b", nullptr},
    };
    for (const auto& c : cases) {
        // The empty fill leaves the schedule at every minute, so the cases differ in their action
        // alone.
        event_ptr ev = made([] {}, c.action);
        const char* warning = action_warning(ev.get());
        // EXPECT_STREQ takes two null pointers as equal and a null and a text as different, so
        // this one check covers both the warned and the unwarned actions.
        EXPECT_STREQ(warning, c.expected) << c.action;
    }
}

}  // namespace
