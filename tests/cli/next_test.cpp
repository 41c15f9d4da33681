// skedo next --file: run times of patterns from a file, counted from --from,
// in the zone TZ gives (standard time all year), as the real program prints them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/run_skedo.h"
#include "support/agent_process.h"
#include "support/test_clock.h"
#include "support/test_start.h"

namespace {

struct next_case {
    const char* pattern;  // keyword lines after "Event: e"
    const char* from;
    const char* count;  // null: the default
    const char* tz;
    const char* expected;
};

const next_case run_time_cases[] = {
    // Every minute; the minute of --from counts, even from its last seconds.
    {"", "1990-03-15 10:15:30", "2", "UTC0", "Thu 1990-03-15 10:15\nThu 1990-03-15 10:16\n"},
    {"", "1990-03-15 10:15", "1", "UTC0", "Thu 1990-03-15 10:15\n"},
    {"Min: 30", "1990-03-15 10:30:00", "2", "UTC0", "Thu 1990-03-15 10:30\nThu 1990-03-15 11:30\n"},
    {"Hour: 9\nMin: 30", "1990-12-31 23:59:30", "1", "UTC0", "Tue 1991-01-01 09:30\n"},
    {"Day-of: month 31\nHour: 0\nMin: 0", "1990-04-30 12:00", "2", "UTC0",
     "Thu 1990-05-31 00:00\nTue 1990-07-31 00:00\n"},
    {"Month: Feb\nDay-of: month 29\nHour 0\nMin 0", "1990-03-01 00:00", "1", "UTC0",
     "Sat 1992-02-29 00:00\n"},
    // 2100 is no leap year.
    {"Month: Feb\nDay-of: month 29\nHour 0\nMin 0", "2096-03-01 00:00", "1", "UTC0",
     "Fri 2104-02-29 00:00\n"},
    {"Day-of: week Mon\nHour: 8\nMin: 0", "1990-12-31 23:59:10", "2", "UTC0",
     "Mon 1991-01-07 08:00\nMon 1991-01-14 08:00\n"},
    {"Month: Mar\nDay-of: week Sun\nHour: 12\nMin: 0", "1990-12-31 12:00", "1", "UTC0",
     "Sun 1991-03-03 12:00\n"},
    {"Year: 1991\nHour: 10\nMin: 5", "1990-03-15 10:15:30", "1", "UTC0", "Tue 1991-01-01 10:05\n"},
    {"Year: 1990 1993-1995\nHour: 10\nMin: 5", "1990-12-31 23:59", "1", "UTC0", "Fri 1993-01-01 10:05\n"},
    {"Month: Jan\nDay-of: month 1\nHour: 0\nMin: 0", "1999-06-01 00:00", "1", "UTC0",
     "Sat 2000-01-01 00:00\n"},
    // Steps, the last days of the month and n-th weekdays.
    {"Hour: 9\nMin: */15", "2024-01-01 09:50", "3", "UTC0",
     "Tue 2024-01-02 09:00\nTue 2024-01-02 09:15\nTue 2024-01-02 09:30\n"},
    {"Day-of: month last\nHour: 23\nMin: 0", "2100-01-31 23:01", "2", "UTC0",
     "Sun 2100-02-28 23:00\nWed 2100-03-31 23:00\n"},
    {"Month: Jan-Dec/6\nDay-of: month last-1\nHour: 0\nMin: 0", "2024-01-01 00:00", "2", "UTC0",
     "Tue 2024-01-30 00:00\nTue 2024-07-30 00:00\n"},
    {"Day-of: week Mon#1 Fri#last\nHour: 8\nMin: 0", "2024-05-01 00:00", "3", "UTC0",
     "Mon 2024-05-06 08:00\nFri 2024-05-31 08:00\nMon 2024-06-03 08:00\n"},
    // No further minute: "never" ends the list, also after run times.
    {"Year: 1988-1989", "1990-06-01 00:00", "3", "UTC0", "never\n"},
    {"Year: 1991\nMonth: Jan\nDay-of: month 1\nHour: 10\nMin: 5", "1990-06-01 00:00", "3", "UTC0",
     "Tue 1991-01-01 10:05\nnever\n"},
    {"Month: Feb\nDay-of: month 30", "1990-06-01 00:00", "1", "UTC0", "never\n"},
    // The default count is five; times past 2038 are times like others.
    {"Hour: 0\nMin: 0", "2038-01-19 03:14:07", nullptr, "UTC0",
     "Wed 2038-01-20 00:00\nThu 2038-01-21 00:00\nFri 2038-01-22 00:00\n"
     "Sat 2038-01-23 00:00\nSun 2038-01-24 00:00\n"},
    // @SECONDS is a time value; local time is the zone's standard time, in
    // July too (1 July 2025 12:00 UTC is 07:00 EST).
    {"Min: 7", "@0", "1", "EST5EDT", "Wed 1969-12-31 19:07\n"},
    {"Min: 0", "@1751371200", "1", "EST5EDT", "Tue 2025-07-01 07:00\n"},
    {"Hour: 12\nMin: 0", "2025-07-01 11:00", "1", "EST5EDT", "Tue 2025-07-01 12:00\n"},
};

TEST(Next, PrintsTheRunTimesOfAFilesPattern) {
    agent_home home;  // no agent: --file asks none
    for (const next_case& c : run_time_cases) {
        SCOPED_TRACE(std::string(c.pattern) + " from " + c.from);
        std::vector<std::string> arguments = {"next", "--from", c.from, "--file", "-"};
        if (c.count) arguments.insert(arguments.begin() + 1, {"-n", c.count});
        skedo_result result = run_skedo(home, arguments, std::string("Event: e\n") + c.pattern + "\n",
                                        {std::string("TZ=") + c.tz});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, "");
    }
}

// --clock local counts the wall clock of TZ, --from included; New York's
// clock goes from 02:00 to 03:00 on 8 March 2026 and from 02:00 back to
// 01:00 on 1 November. --clock standard is the default.
TEST(Next, TheLocalClockOfAFileFollowsDaylightSaving) {
    agent_home home;
    struct clock_case {
        const char* pattern;
        std::vector<std::string> options;
        const char* expected;
    } cases[] = {
        {"Hour: 2\nMin: 30",
         {"--clock", "local", "--from", "2026-03-07 12:00", "-n", "2"},
         "Sun 2026-03-08 03:00\nMon 2026-03-09 02:30\n"},
        {"Hour: 1\nMin: 30",
         {"--clock=local", "--from", "2026-10-31 12:00", "-n", "2"},
         "Sun 2026-11-01 01:30\nMon 2026-11-02 01:30\n"},
        {"Min: 0",
         {"--clock", "local", "--from", "2026-11-01 00:30", "-n", "3"},
         "Sun 2026-11-01 01:00\nSun 2026-11-01 01:00\nSun 2026-11-01 02:00\n"},
        {"Min: 0", {"--clock", "local", "--from", "@1782907200", "-n", "1"}, "Wed 2026-07-01 08:00\n"},
        {"Hour: 12\nMin: 0",
         {"--clock", "standard", "--from", "2026-07-01 12:01", "-n", "1"},
         "Thu 2026-07-02 12:00\n"},
        {"Min: 0", {"--from", "@1782907200", "-n", "1"}, "Wed 2026-07-01 07:00\n"},
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> arguments = {"next", "--file", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        skedo_result result =
            run_skedo(home, arguments, std::string("Event: e\n") + c.pattern + "\n", {"TZ=America/New_York"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.expected);
    }
    skedo_result skipped =
        run_skedo(home, {"next", "--clock", "local", "--from", "2026-03-08 02:30", "--file", "-"},
                  "Event: e\n", {"TZ=America/New_York"});
    EXPECT_EQ(skipped.status, 2);
    EXPECT_EQ(skipped.err.substr(0, skipped.err.find('\n')),
              "skedo: TIME \"2026-03-08 02:30\" is not on the local clock: a change of clock skips it");
}

// Without --from the count starts now: the first time lies in the next hour
// at most, for a pattern that matches once an hour.
TEST(Next, CountsFromNowWithoutFrom) {
    agent_home home;
    std::string file = home.root + "/hourly.ev";
    write_text_file(file, "SKEDO-DATABASE\nVersion: 1 0\nEvent: hourly\nMin: 0\n");
    time_t before = test_now();
    skedo_result result = run_skedo(home, {"next", "--count=1", "--file", file});
    ASSERT_EQ(result.status, 0) << result.err;
    // Now's own minute has begun, so the count starts at the next one, which
    // --from counts as its own.
    const auto next_minute = [](time_t t) { return "@" + std::to_string((t / 60 + 1) * 60); };
    skedo_result expected = run_skedo(home, {"next", "-n1", "--from", next_minute(before), "--file", file});
    skedo_result later = run_skedo(home, {"next", "-n1", "--from", next_minute(test_now()), "--file", file});
    EXPECT_TRUE(result.out == expected.out || result.out == later.out) << result.out;
}

TEST(Next, FileWithNoticesOrNotOneEventGivesNoTimes) {
    agent_home home;
    struct bad {
        const char* input;
        const char* err;
    } cases[] = {
        {"Event: e\nHour: 8\nMinute: 5\n",
         "skedo: db_read(), line 3: Unrecognized element \"Minute\".\n"
         "skedo: standard input: 1 notice in the input; nothing done\n"},
        {"Event: e\nEvent: f\n", "skedo: standard input: 2 events in the input; one is expected\n"},
        {"", "skedo: standard input: no event in the input (an event starts with an \"Event\" line)\n"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.input);
        skedo_result result = run_skedo(home, {"next", "--file", "-"}, c.input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

// Times as people write them, on a test clock at Wednesday 10 March 2027,
// 14:20:30 UTC: each read as next --from reads it, its own minute counted.
TEST(Next, TimesAsPeopleWriteThem) {
    agent_home home;
    test_clock clock(home);
    clock.set(1804688430);  // Wed 2027-03-10 14:20:30 UTC
    ASSERT_EQ(clock.now() % 86400, 14 * 3600 + 20 * 60 + 30);
    const std::pair<const char*, const char*> cases[] = {
        {"now", "Wed 2027-03-10 14:20"},
        {"+90m", "Wed 2027-03-10 15:50"},
        {"+2h", "Wed 2027-03-10 16:20"},
        {"+3d", "Sat 2027-03-13 14:20"},
        {"today", "Wed 2027-03-10 00:00"},
        {"Tomorrow", "Thu 2027-03-11 00:00"},
        {"tomorrow 08:30", "Thu 2027-03-11 08:30"},
        {"fri", "Fri 2027-03-12 00:00"},
        {"wednesday", "Wed 2027-03-17 00:00"},  // the next one after today
        {"Mon 23:59", "Mon 2027-03-15 23:59"},
        {"14:21", "Wed 2027-03-10 14:21"},
        {"14:20", "Thu 2027-03-11 14:20"},  // its minute has begun: tomorrow's
        {"2027-03-20", "Sat 2027-03-20 00:00"},
        {"2027-03-20T08:05", "Sat 2027-03-20 08:05"},
        {"2027-03-20 08:05:59", "Sat 2027-03-20 08:05"},
    };
    for (const auto& [from, expected] : cases) {
        SCOPED_TRACE(from);
        skedo_result r =
            run_skedo(home, {"next", "-n", "1", "--from", from, "--file", "-"}, "Event: e\n", {clock.env()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(expected) + "\n");
    }
    for (const char* wrong : {"next week", "+5w", "25:00", "frid", "tomorrow 8", "2027-03-20X08:00"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(
            run_skedo(home, {"next", "--from", wrong, "--file", "-"}, "Event: e\n", {clock.env()}).status, 2);
    }
}

}  // namespace
