// `skedo status NAME` says why the last occurrence did not run, from the real
// agent's history, on the test builds' clock: a table of events due daily at
// 08:00, each left out for another reason, and one that ran, which gets no
// such line.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_skedo.h"
#include "common/timeconv.h"
#include "support/test_clock.h"

namespace {

// The last line `skedo status NAME` prints.
std::string last_line(const std::string& out) {
    const std::size_t end = out.empty() ? 0 : out.size() - 1;
    const std::size_t start = out.rfind('\n', end - 1);
    return out.substr(start == std::string::npos || end == 0 ? 0 : start + 1, end - (start + 1));
}

// What `skedo history NAME` prints.
std::string history_of(const agent_home& home, const char* name) {
    return run_skedo(home, {"history", name}).out;
}

TEST(WhyNotRun, StatusOfOneEventSaysWhyItsLastOccurrenceDidNotRun) {
    agent_home home;
    agent_process agent{home};
    test_clock clock{home};
    clock.set(utc(2027, 3, 1, 7, 0));
    ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    struct row {
        const char* name;
        const char* rows;
        const char* said;  // "" for none
    };
    const row rows[] = {
        {"ran", "Hour: 8\nMin: 0\n", ""},
        {"day", "Hour: 8\nMin: 0\nSkip: 2027-03-01\n", "Did not run at 2027-03-01 08:00: a skipped date."},
        {"minute", "Hour: 8\nMin: 0\nSkip-once: 2027-03-01 08:00\n",
         "Did not run at 2027-03-01 08:00: a skipped date."},
        {"paused", "Hour: 8\nMin: 0\nPaused-until: 2027-03-05 12:00\n", "Does not run: the event is paused."},
        {"off", "Hour: 8\nMin: 0\nDisabled: yes\n", "Does not run: the event is disabled."},
        // Its 08:00 run still goes on at 08:01.
        {"busy", "Hour: 8\nMin: 0 1\n", "Did not run at 2027-03-01 08:01: the run before still went on."},
        // Reached only by a jump of the clock to 09:30.
        {"late", "Hour: 9\nMin: 0\nDeadline: 10\n",
         "Did not run at 2027-03-01 09:00: too late for its deadline."},
    };
    for (const row& r : rows) {
        const std::string action = std::string(r.name) == "busy" ? "sleep 3" : "/bin/true";
        const skedo_result added = run_skedo(
            home, {"add"}, std::string("Event: ") + r.name + "\nAction-spec: \"" + action + "\"\n" + r.rows);
        ASSERT_EQ(added.status, 0) << r.name << ": " << added.err;
    }
    auto says = [&](const row& r) {
        const skedo_result status = run_skedo(home, {"status", r.name});
        EXPECT_EQ(status.status, 0) << status.err;
        if (*r.said != '\0')
            EXPECT_EQ(last_line(status.out), r.said) << status.out;
        else
            EXPECT_EQ(status.out.find("run at"), std::string::npos) << status.out;
    };
    clock.set(utc(2027, 3, 1, 8, 0) - 2);
    ASSERT_TRUE(wait_until([&] {
        return history_of(home, "ran").find("ok") != std::string::npos &&
               history_of(home, "minute").find("skipped") != std::string::npos &&
               history_of(home, "busy").find("running") != std::string::npos;
    })) << home.log();
    clock.set(utc(2027, 3, 1, 8, 1) - 2);
    ASSERT_TRUE(wait_until([&] {
        const std::string busy = history_of(home, "busy");
        return busy.find("skipped") != std::string::npos && busy.find("running") == std::string::npos;
    })) << home.log();
    for (const row& r : rows)
        if (std::string(r.name) != "late") says(r);
    clock.set(utc(2027, 3, 1, 9, 30));
    ASSERT_TRUE(wait_until([&] { return history_of(home, "late").find("skipped") != std::string::npos; }))
        << home.log();
    says(rows[6]);
}

// A minute that passed while no agent ran is recorded once as missed, after
// a stop and after a kill; an event with a deadline makes it up instead, and
// a disabled one misses nothing.
TEST(WhyNotRun, MinutesThatPassedWhileTheAgentWasDownAreRecordedOnceAsMissed) {
    agent_home home;
    agent_process agent{home};
    test_clock clock{home};
    clock.set(utc(2027, 3, 1, 7, 0));
    ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    for (const char* block :
         {"Event: hourly\nMin: 15\n", "Event: daily\nHour: 8\nMin: 0\n",
          "Event: made-up\nHour: 8\nMin: 0\nDeadline: 120\n", "Event: off\nMin: 15\nDisabled: yes\n"}) {
        const skedo_result added = run_skedo(home, {"add"}, std::string(block) + "Action-spec: /bin/true\n");
        ASSERT_EQ(added.status, 0) << block << added.err;
    }
    agent.stop();
    clock.set(utc(2027, 3, 1, 9, 40));
    auto missed_rows = [&](const char* name) {
        const std::string history = history_of(home, name);
        std::size_t count = 0;
        for (std::size_t at = history.find("missed"); at != std::string::npos;
             at = history.find("missed", at + 1))
            ++count;
        return count;
    };
    for (int start = 0; start < 2; ++start) {  // the second start finds the same downtime recorded
        ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
        ASSERT_TRUE(wait_until([&] { return history_of(home, "made-up").find("ok") != std::string::npos; }))
            << home.log();
        EXPECT_EQ(last_line(run_skedo(home, {"status", "hourly"}).out),
                  "Did not run at 2027-03-01 09:15: the agent was not running.");
        EXPECT_EQ(last_line(run_skedo(home, {"status", "daily"}).out),
                  "Did not run at 2027-03-01 08:00: the agent was not running.");
        EXPECT_EQ(missed_rows("hourly"), 1u);
        EXPECT_EQ(missed_rows("daily"), 1u);
        EXPECT_EQ(missed_rows("made-up"), 0u);
        EXPECT_EQ(history_of(home, "off"), "");
        agent.stop();
    }
    EXPECT_NE(home.log().find("Missed \"hourly\", due 01-Mar-2027 09:15: the agent was not running"),
              std::string::npos)
        << home.log();
    // Killed: the agent's last turn is what the next start goes by.
    ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    ASSERT_EQ(run_skedo(home, {"status", "hourly"}).status, 0);
    agent.kill();
    clock.set(utc(2027, 3, 1, 10, 20));
    ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    EXPECT_EQ(last_line(run_skedo(home, {"status", "hourly"}).out),
              "Did not run at 2027-03-01 10:15: the agent was not running.");
    EXPECT_EQ(missed_rows("hourly"), 2u);
    EXPECT_EQ(missed_rows("daily"), 1u);
}

}  // namespace
