// The real agent on the wall clock: two agents with /CLOCK=LOCAL whose zones
// (POSIX rule strings built here) change their clocks, one forward and one
// back, each running an every-minute event once in every minute across the
// change, with log stamps on the wall clock. Once on the agents' clock that
// the test moves, over three minutes; once on the real clock, over the one
// real minute to the next change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "support/agent_process.h"
#include "support/raw_requests.h"
#include "support/test_clock.h"

namespace {

// "n/hh:mm:ss" of a POSIX rule: the zero-based day of the year and the time
// of day of the calendar seconds `local`.
std::string rule_moment(std::time_t local) {
    std::tm parts;
    gmtime_r(&local, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%d/%02d:%02d:%02d", parts.tm_yday, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return text;
}

// UTC as standard time and an hour ahead under daylight saving. "Forward":
// daylight saving starts at `change` and lasts a day; otherwise it started a
// day before and ends at `change`. A rule gives its start in standard time
// and its end in daylight time.
std::string zone_changing_at(std::time_t change, bool forward) {
    const std::string start = forward ? rule_moment(change) : rule_moment(change - 86400);
    const std::string end = forward ? rule_moment(change + 86400 + 3600) : rule_moment(change + 3600);
    return "TZ=XST0XDT-1," + start + "," + end;
}

std::string minute_stamp(std::time_t wall) {
    std::tm parts;
    gmtime_r(&wall, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%d-%b-%Y %H:%M", &parts);
    return text;
}

// The "DD-Mon-YYYY HH:MM" of every start line of the log.
std::vector<std::string> run_stamps(const std::string& log) {
    std::vector<std::string> stamps;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("Starting RUN of \"/bin/true\"") != std::string::npos)
            stamps.push_back(line.substr(0, 17));
    return stamps;
}

// Two agents on the clock of `clock_env` ("" for this process's own), the first
// with a zone that changes forward at `change`, the second back; each holds an
// event due every minute.
struct changing_agents {
    agent_home spring_home, autumn_home;
    agent_process spring{spring_home}, autumn{autumn_home};

    void start(std::time_t change, const std::string& clock_env) {
        std::vector<std::string> spring_env = {zone_changing_at(change, true)};
        std::vector<std::string> autumn_env = {zone_changing_at(change, false)};
        if (!clock_env.empty()) spring_env.push_back(clock_env), autumn_env.push_back(clock_env);
        ASSERT_TRUE(spring.start({"/clock=Local"}, spring_env));
        ASSERT_TRUE(autumn.start({"/CLOCK=LOCAL"}, autumn_env));
        const bytes ok = {0x00, 0x01, 0x04, 0x00};
        ASSERT_EQ(agent_request(spring_home, raw::add("tick", "/bin/true", raw::EVERY_MINUTE)), ok);
        ASSERT_EQ(agent_request(autumn_home, raw::add("tick", "/bin/true", raw::EVERY_MINUTE)), ok);
    }
    bool have_runs(std::size_t count) {
        return run_stamps(spring_home.log()).size() >= count && run_stamps(autumn_home.log()).size() >= count;
    }
    std::string logs() { return spring_home.log() + autumn_home.log(); }
};

// The clock runs from just before the first minute; once each run is in, it
// passes to two seconds before the next minute. Forward: 03:00-style jump at
// the change, so the wall clock runs an hour ahead from the second run on;
// back: the hour ahead ends at the change.
TEST(WallClockAgent, EveryMinuteRunsOnceAMinuteAcrossBothChanges) {
    std::tm parts{};
    parts.tm_year = 2030 - 1900;
    parts.tm_mon = 5;
    parts.tm_mday = 10;
    parts.tm_hour = 12;
    parts.tm_min = 1;
    const std::time_t first = timegm(&parts);
    const std::time_t change = first + 60;
    changing_agents agents;
    test_clock clock(agents.spring_home);
    clock.set(first - 3);
    ASSERT_NO_FATAL_FAILURE(agents.start(change, clock.env()));
    ASSERT_LT(clock.now(), first) << "the agents started too late for the first run";
    for (std::size_t runs = 1; runs <= 3; ++runs) {
        const std::time_t due = first + std::time_t(runs - 1) * 60;
        if (clock.now() < due - 2) clock.pass(int(due - 2 - clock.now()));
        ASSERT_TRUE(wait_until([&] { return agents.have_runs(runs); }, 20000)) << agents.logs();
    }
    agents.spring.stop();
    agents.autumn.stop();
    const std::vector<std::string> spring_expected = {minute_stamp(first), minute_stamp(change + 3600),
                                                      minute_stamp(change + 60 + 3600)};
    const std::vector<std::string> autumn_expected = {minute_stamp(first + 3600), minute_stamp(change),
                                                      minute_stamp(change + 60)};
    EXPECT_EQ(run_stamps(agents.spring_home.log()), spring_expected) << agents.spring_home.log();
    EXPECT_EQ(run_stamps(agents.autumn_home.log()), autumn_expected) << agents.autumn_home.log();
}

// The real clock's time of day, on a day in June: the agents' clock starts
// there (no shift they see) and both zones change at the next real minute,
// when the event runs on the new wall clock of each. (A zone rule cannot
// cross the new year, so the day is one far from it.)
TEST(WallClockAgent, TheNextRealMinuteRunsOnTheChangedWallClock) {
    changing_agents agents;
    test_clock clock(agents.spring_home);
    clock.set(utc(2030, 6, 10, 0, 0) + clock.now() % 86400);
    // The event runs from the minute after it is added: leave time to start
    // the agents within the current minute.
    if (clock.now() % 60 > 50) {
        const std::time_t next = clock.now() / 60 * 60 + 60;
        ASSERT_TRUE(wait_until([&] { return clock.now() >= next; }, 20000));
    }
    const std::time_t change = clock.now() / 60 * 60 + 60;
    ASSERT_NO_FATAL_FAILURE(agents.start(change, ""));
    ASSERT_LT(clock.now(), change) << "the agents started too late for the first run";
    ASSERT_TRUE(wait_until([&] { return agents.have_runs(1); }, int(change + 60 - clock.now()) * 1000))
        << agents.logs();
    agents.spring.stop();
    agents.autumn.stop();
    EXPECT_EQ(run_stamps(agents.spring_home.log()), std::vector<std::string>{minute_stamp(change + 3600)})
        << agents.spring_home.log();
    EXPECT_EQ(run_stamps(agents.autumn_home.log()), std::vector<std::string>{minute_stamp(change)})
        << agents.autumn_home.log();
}

}  // namespace
