// The real agent on the wall clock: two agents with /CLOCK=LOCAL whose zones
// (POSIX rule strings built here) change their clocks a minute after the test
// starts, one forward and one back, each running an every-minute event once
// in every real minute across the change, with log stamps on the wall clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "support/agent_process.h"
#include "support/raw_requests.h"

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

TEST(wall_clock_agent, every_minute_runs_once_a_real_minute_across_both_changes) {
    // The event runs from the minute after it is added: leave time to start
    // the agents within the current minute.
    if (std::time(nullptr) % 60 > 45) {
        const std::time_t next = std::time(nullptr) / 60 * 60 + 60;
        ASSERT_TRUE(wait_until([&] { return std::time(nullptr) >= next; }, 20000));
    }
    const std::time_t first = std::time(nullptr) / 60 * 60 + 60;
    const std::time_t change = first + 60;
    agent_home spring_home, autumn_home;
    agent_process spring(spring_home), autumn(autumn_home);
    ASSERT_TRUE(spring.start({"/clock=Local"}, {zone_changing_at(change, true)}));
    ASSERT_TRUE(autumn.start({"/CLOCK=LOCAL"}, {zone_changing_at(change, false)}));
    const bytes ok = {0x00, 0x01, 0x04, 0x00};
    ASSERT_EQ(agent_request(spring_home, raw::add("tick", "/bin/true", raw::EVERY_MINUTE)), ok);
    ASSERT_EQ(agent_request(autumn_home, raw::add("tick", "/bin/true", raw::EVERY_MINUTE)), ok);
    ASSERT_LT(std::time(nullptr), first) << "the agents started too late for the first run";

    auto three_runs = [&] {
        return run_stamps(spring_home.log()).size() >= 3 && run_stamps(autumn_home.log()).size() >= 3;
    };
    ASSERT_TRUE(wait_until(three_runs, int(first + 150 - std::time(nullptr)) * 1000))
        << spring_home.log() << autumn_home.log();
    spring.stop();
    autumn.stop();
    // Forward: 03:00-style jump at the change, so the wall clock runs an hour
    // ahead from the second run on; back: the hour ahead ends at the change.
    const std::vector<std::string> spring_expected = {minute_stamp(first), minute_stamp(change + 3600),
                                                      minute_stamp(change + 60 + 3600)};
    const std::vector<std::string> autumn_expected = {minute_stamp(first + 3600), minute_stamp(change),
                                                      minute_stamp(change + 60)};
    EXPECT_EQ(run_stamps(spring_home.log()), spring_expected) << spring_home.log();
    EXPECT_EQ(run_stamps(autumn_home.log()), autumn_expected) << autumn_home.log();
}

}  // namespace
