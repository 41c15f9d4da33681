// Runs that cannot start on time, against the real agent, whose wall clock
// the test sets through its clock file: a step back runs nothing twice and
// brings next times forward, a step forward over a due minute runs what is
// within its deadline and skips what is not, and an event without a deadline
// runs however late, as always.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "cli/run_skedo.h"
#include "common/alloc.h"
#include "event/event.h"
#include "protocol/message.h"
#include "support/agent_process.h"
#include "support/test_clock.h"

namespace {

// Seconds since 1970 of a UTC date and time.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
    return ::utc(year, month, day, hour, minute) + second;
}

struct timed_event {
    const char* name;
    int hour = -1;  // -1: every hour
    int minute = -1;
    int deadline = LIMIT_NONE;
};

// Adds an event that runs /bin/echo with its name.
void add(agent_home& home, const timed_event& e) {
    event_reset();
    event_name(e.name);
    event_action((std::string("/bin/echo ") + e.name).c_str());
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    if (e.hour >= 0) event_hour(e.hour);
    if (e.minute >= 0) event_minute(e.minute);
    event_deadline(e.deadline);
    unsigned char m[MESSAGE_SIZE];
    const int length = request_add(m, event_make().get());
    ASSERT_EQ(agent_request(home, bytes(m, m + length)), (bytes{0x00, 0x01, 0x04, 0x00})) << e.name;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string started(const char* name) { return std::string("with args \"") + name + "\""; }

class LateRuns : public ::testing::Test {
  protected:
    // Makes the agent's clock show `agent_time` now.
    void set_clock(time_t agent_time) {
        shift = agent_time - std::time(nullptr);
        write_text_file(clock_file, std::to_string(shift) + "\n");
    }
    // Waits until the agent's clock shows `agent_time`: what was due by then
    // has had its chance to run.
    void pass(time_t agent_time) {
        ASSERT_TRUE(wait_until([&] { return std::time(nullptr) + shift >= agent_time; }, 20000));
    }
    void start_at(time_t agent_time) {
        set_clock(agent_time);
        ASSERT_TRUE(agent.start({}, {"SKEDO_CLOCK_FILE=" + clock_file}));
    }
    bool wait_for(const std::string& part, std::size_t count = 1) {
        return wait_until([&] { return count_of(home.log(), part) >= count; }, 20000);
    }

    agent_home home;
    agent_process agent{home};
    std::string clock_file = home.root + "/clock";
    time_t shift = 0;
};

TEST_F(LateRuns, StepsOfTheClockRunNothingTwiceAndMissedMinutesKeepTheirDeadline) {
    start_at(utc(2030, 1, 7, 10, 0, 55));
    add(home, {"every"});
    add(home, {"daily", 9, 52});
    add(home, {"within", 10, 10, 5});
    add(home, {"beyond", 10, 10, 1});
    add(home, {"plain", 10, 10});
    ASSERT_TRUE(wait_for(started("every"))) << home.log();

    // Back by about nine minutes: "every" ran at 10:01 and does not run in
    // the minutes up to it again; "daily", which was due tomorrow, is due
    // today again.
    set_clock(utc(2030, 1, 7, 9, 51, 57));
    ASSERT_TRUE(wait_for("Clock set by -")) << home.log();
    ASSERT_TRUE(wait_for(started("daily"))) << home.log();
    pass(utc(2030, 1, 7, 9, 52, 3));
    EXPECT_EQ(count_of(home.log(), started("every")), 1u) << home.log();

    // Forward over 10:10, to three minutes and a half after it.
    set_clock(utc(2030, 1, 7, 10, 13, 30));
    ASSERT_TRUE(wait_for(started("plain"))) << home.log();
    ASSERT_TRUE(wait_for(started("within"))) << home.log();
    ASSERT_TRUE(wait_for("Skipped \"beyond\", due 07-Jan-2030 10:10: 3 min late, deadline 1 min"))
        << home.log();
    agent.stop();
    EXPECT_EQ(count_of(home.log(), started("beyond")), 0u) << home.log();
    EXPECT_EQ(count_of(home.log(), started("within")), 1u) << home.log();
}

// The agent stopped over 10:10 and started again at 10:13:30: the event
// whose deadline has not passed runs once, the other is recorded as skipped,
// the one without a deadline is not made up. A further restart makes up
// nothing again, since the history holds both.
TEST_F(LateRuns, AMinuteMissedWhileTheAgentWasStoppedIsMadeUpWithinItsDeadline) {
    start_at(utc(2030, 1, 7, 10, 8, 30));
    add(home, {"within", 10, 10, 5});
    add(home, {"beyond", 10, 10, 2});
    add(home, {"plain", 10, 10});
    agent.stop();
    set_clock(utc(2030, 1, 7, 10, 13, 30));
    ASSERT_TRUE(agent.start({}, {"SKEDO_CLOCK_FILE=" + clock_file}));
    ASSERT_TRUE(wait_for(started("within"))) << home.log();
    ASSERT_TRUE(wait_for("Skipped \"beyond\", due 07-Jan-2030 10:10: 3 min late, deadline 2 min"))
        << home.log();
    agent.stop();
    set_clock(utc(2030, 1, 7, 10, 14, 0));
    ASSERT_TRUE(agent.start({}, {"SKEDO_CLOCK_FILE=" + clock_file}));
    // The history holds the skip with the minute it was due.
    const skedo_result history = run_skedo(home, {"history", "--json", "beyond"});
    const nlohmann::json runs = nlohmann::json::parse(history.out, nullptr, false);
    ASSERT_TRUE(runs.is_array() && runs.size() == 1) << history.out << history.err;
    EXPECT_EQ(runs[0]["due"], utc(2030, 1, 7, 10, 10, 0));
    EXPECT_EQ(runs[0]["result"], "skipped");
    agent.stop();
    const std::string log = home.log();
    EXPECT_EQ(count_of(log, started("within")), 1u) << log;
    EXPECT_EQ(count_of(log, "Skipped \"beyond\""), 1u) << log;
    EXPECT_EQ(count_of(log, started("beyond")) + count_of(log, started("plain")), 0u) << log;
}

}  // namespace
