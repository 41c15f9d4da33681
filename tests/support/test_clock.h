// Test helper: the clock of the test builds of the programs, through the file
// that SKEDO_CLOCK_FILE names. A test sets the agent's wall clock (the agent
// sees a clock set) or lets time pass for it at once (its wall and monotonic
// clocks alike: timeouts, minutes due and waits all follow), and reads the
// time the agent sees.
//
//   test_clock clock(home);
//   ASSERT_TRUE(agent.start({}, {clock.env()}));
//   clock.set(when);   // the agent's wall clock shows `when` now
//   clock.pass(60);    // a minute passes for the agent
//
// It begins at the test run's clock (support/test_start.h), the real one unless
// SKEDO_TEST_START says otherwise. While it lives it is this process's clock
// too (SKEDO_CLOCK_FILE), and so that of every agent, client and desktop
// program the test starts without a clock of its own.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "support/agent_process.h"

// The moment of a UTC date and time, for the instants a test sets its clock to.
std::time_t utc(int year, int month, int day, int hour, int minute);

struct test_clock {
    explicit test_clock(const agent_home& home);
    ~test_clock();
    test_clock(const test_clock&) = delete;
    test_clock& operator=(const test_clock&) = delete;

    std::string env() const;  // "SKEDO_CLOCK_FILE=<path>", for the agent's environment
    void set(std::time_t agent_time);
    void pass(int seconds);
    // The machine sleeps for `seconds`: the wall and boot clocks move on, the
    // monotonic clock does not, as after a resume from suspend.
    void suspend(int seconds);
    std::time_t now() const;  // the agent's wall clock
    double elapsed() const;   // the agent's monotonic clock, in seconds
    // Waits (real time) until the agent's wall clock shows `agent_time`.
    bool wait_for(std::time_t agent_time, int timeout_ms = 20000) const;
    // Waits until the agent has taken the clock as written last: it has read
    // it and done what that made due (runs started, time limits acted on).
    bool taken(int timeout_ms = 10000) const;
    // Writes the clock again unchanged and waits until it is taken: the agent
    // has gone round its loop since. Twice, it has also served what had
    // reached it before (a connection is accepted in one turn, read the next).
    bool settle(int turns = 1, int timeout_ms = 10000);

    std::string path;
    int64_t wall_shift = 0;     // seconds
    int64_t elapsed_shift = 0;  // seconds
    int64_t asleep_shift = 0;   // seconds
    int64_t writes = 0;         // a last number, so that every write is one the agent takes

  private:
    std::string text() const;  // what the file holds
    void write();
    bool had_clock = false;  // the SKEDO_CLOCK_FILE before this one, put back at the end
    std::string previous_clock;
};
