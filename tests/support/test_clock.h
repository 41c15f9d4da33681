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
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "support/agent_process.h"

struct test_clock {
    explicit test_clock(const agent_home& home);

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

    std::string path;
    int64_t wall_shift = 0;     // seconds
    int64_t elapsed_shift = 0;  // seconds
    int64_t asleep_shift = 0;   // seconds

  private:
    void write() const;
};
