// skedo status --json against a real skedoba running several programs at
// once: every running event with its start, process id and history id, even
// when the list of running programs takes more than one reply.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "cli/run_skedo.h"
#include "support/agent_process.h"

namespace {

class RunningStatus : public skedo_agent_test {
  protected:
    void SetUp() override { ASSERT_TRUE(agent.start({"/JOBS=12"}, {clock.env()})) << agent.stderr_text(); }
};

TEST_F(RunningStatus, JsonGivesEveryRunningProgramAcrossPages) {
    // Twelve runs with long names fill more than one reply of running programs.
    const std::string sleeper = script("sleeper.sh", "sleep 20");
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back(std::string(48, char('a' + i)) + "-x");
        add(names.back(), sleeper);
    }
    add("idle", "/bin/true");
    const long long before = static_cast<long long>(time(nullptr));
    for (const std::string& name : names) ASSERT_EQ(skedo({"run", name}).status, 0);

    nlohmann::json list;
    ASSERT_TRUE(wait_until([&] {
        skedo_result r = skedo({"status", "--json"});
        if (r.status != 0) return false;
        list = nlohmann::json::parse(r.out);
        for (const auto& row : list)
            if (row["name"] != "idle" && row["running"] != true) return false;
        return true;
    })) << list.dump();
    std::set<long long> ids;
    for (const auto& row : list) {
        if (row["name"] == "idle") {
            EXPECT_FALSE(row.contains("runs")) << row.dump();
            continue;
        }
        ASSERT_EQ(row["runs"].size(), 1u) << row.dump();
        const auto& run = row["runs"][0];
        EXPECT_EQ(run["by_hand"], true);
        EXPECT_GE(run["start"].get<long long>(), before);
        const int pid = run["pid"].get<int>();
        EXPECT_GT(pid, 0);
        EXPECT_EQ(kill(pid, 0), 0) << "no process " << pid;
        ids.insert(run["id"].get<long long>());
    }
    EXPECT_EQ(ids.size(), names.size());
    ASSERT_EQ(skedo({"stop", names[0]}).status, 0);
}

}  // namespace

// A second run by hand of the same event that starts and ends while the
// first one's waiter sleeps between looks is not the run it waits for.
TEST_F(RunningStatus, RunWaitFollowsItsOwnRunOnly) {
    const std::string count = home.root + "/count";
    add("twice", script("twice.sh", "n=$(cat " + count + " 2>/dev/null || echo 0); echo $((n + 1)) > " +
                                        count + "; [ \"$n\" = 0 ] && { sleep 1.2; exit 3; }; exit 5"));
    skedo_result waited;
    std::thread waiter([&] { waited = skedo({"run", "--wait", "twice"}); });
    auto ended_runs = [&] {
        nlohmann::json runs = nlohmann::json::parse(skedo({"history", "--json", "twice"}).out);
        int ended = 0;
        for (const auto& run : runs) ended += run["end"].is_null() ? 0 : 1;
        return ended;
    };
    const bool first_ended = wait_until([&] { return ended_runs() == 1; }, 20000);
    if (first_ended) {
        EXPECT_EQ(skedo({"run", "twice"}).status, 0);
        EXPECT_TRUE(wait_until([&] { return ended_runs() == 2; }));
    }
    waiter.join();
    ASSERT_TRUE(first_ended);
    EXPECT_EQ(waited.status, 3) << waited.err;
}
