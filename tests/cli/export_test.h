// Test helpers of the exports: an agent on a chosen clock from a chosen
// instant, the engines' own programs found on the PATH, and the run times
// skedo next gives, as seconds since 1970.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "support/test_clock.h"

// The program's path on the PATH, or "" when it is not installed.
inline std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/bin:/bin:/usr/sbin:/sbin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

inline std::time_t utc_seconds(int year, int month, int day, int hour = 0, int minute = 0) {
    return utc(year, month, day, hour, minute);
}

// An agent started at `from` on the test clock (which skedo reads too), in
// TZ `tz`, on the wall clock unless told otherwise.
class export_agent_test : public ::testing::Test {
  protected:
    void start(std::time_t from, const std::string& tz, bool wall_clock = true) {
        clock.set(from);
        env = {clock.env(), "TZ=" + tz};
        ASSERT_TRUE(agent.start(
            wall_clock ? std::vector<std::string>{"/CLOCK=LOCAL"} : std::vector<std::string>{}, env));
    }

    skedo_result skedo(const std::vector<std::string>& arguments, const std::string& input = "") {
        return run_skedo(home, arguments, input, env);
    }

    void add(const std::string& name, const std::string& lines) {
        skedo_result r =
            skedo({"add"}, "Event: \"" + name + "\"\nAction-spec: \"/bin/true\"\n" + lines + "\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The next `count` run times of the agent's event after `from`.
    std::vector<long long> next_times(const std::string& name, std::time_t from, int count) {
        skedo_result r = skedo(
            {"next", "--json", "-n", std::to_string(count), "--from", "@" + std::to_string(from), name});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<long long> times;
        // A zone's comment line may stand before the array.
        const std::size_t open = r.out.find('['), close = r.out.rfind(']');
        const std::string text = open == std::string::npos ? "[]" : r.out.substr(open, close - open + 1);
        for (const auto& moment : nlohmann::json::parse(text))
            times.push_back(moment["seconds"].get<long long>());
        return times;
    }

    agent_home home;
    agent_process agent{home};
    test_clock clock{home};
    std::vector<std::string> env;
};
