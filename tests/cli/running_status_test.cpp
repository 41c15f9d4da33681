// skedo status against a real skedoba running several programs at once:
// every running event with its start, process id and history id in JSON, even
// when the list of running programs takes more than one reply; and in the
// table every running program, also a deleted event's.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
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
    const long long before = static_cast<long long>(clock.now());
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

// The table's lines split at runs of two spaces or more: name, next, last, result.
std::vector<std::vector<std::string>> table_of(const std::string& text) {
    std::vector<std::vector<std::string>> table;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells{""};
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.compare(i, 2, "  ") == 0) {
                while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
                cells.push_back("");
            } else {
                cells.back() += line[i];
            }
        }
        table.push_back(cells);
    }
    return table;
}

TEST_F(RunningStatus, TheTableShowsEveryRunningProgram) {
    const std::string sleeper = script("sleeper.sh", "sleep 20");
    add("twice", sleeper);
    add("gone", sleeper);
    add("idle", "/bin/true");
    auto runs_now = [&](std::size_t count) {
        return wait_until([&] {
            std::size_t found = 0;
            for (const auto& row : nlohmann::json::parse(skedo({"status", "--json"}).out))
                if (row.contains("runs")) found += row["runs"].size();
            return found == count;
        });
    };
    // Two runs of "twice" at once: the first under the event deleted and
    // added again while it ran; and a deleted event's run.
    ASSERT_EQ(skedo({"run", "twice"}).status, 0);
    ASSERT_EQ(skedo({"run", "gone"}).status, 0);
    ASSERT_TRUE(runs_now(2));
    ASSERT_EQ(skedo({"delete", "twice", "gone"}).status, 0);
    add("twice", sleeper);
    ASSERT_EQ(skedo({"run", "twice"}).status, 0);
    ASSERT_TRUE(runs_now(2));  // both of "twice"; "gone" has no row in JSON

    const skedo_result r = skedo({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto table = table_of(r.out);
    ASSERT_EQ(table.size(), 5u) << r.out;
    EXPECT_EQ(table[0], (std::vector<std::string>{"NAME", "NEXT", "LAST", "RESULT"}));
    EXPECT_EQ(table[1][0], "gone");
    EXPECT_EQ(table[1][1], "deleted");
    EXPECT_EQ(table[2][0], "idle");
    EXPECT_EQ(table[2][3], "-");
    EXPECT_EQ(table[3][0], "twice");
    ASSERT_EQ(table[4].size(), 3u) << r.out;  // under it, the name and next left blank
    EXPECT_EQ(table[4][0], "");
    std::set<int> pids;
    for (const auto& row : {table[1], table[3], table[4]}) {
        const std::string& result = row.back();
        ASSERT_EQ(result.rfind("running, pid ", 0), 0u) << r.out;
        const int pid = std::stoi(result.substr(13));
        EXPECT_EQ(kill(pid, 0), 0) << "no process " << pid;
        pids.insert(pid);
        EXPECT_EQ(row[row.size() - 2].size(), 19u) << row[row.size() - 2];  // the start
    }
    EXPECT_EQ(pids.size(), 3u);
    // The newest run of the event is on its row.
    const auto twice = nlohmann::json::parse(skedo({"status", "--json", "twice"}).out);
    EXPECT_EQ(table[3][3], "running, pid " + std::to_string(twice[0]["runs"].back()["pid"].get<int>()));
    // One event's status shows its runs too.
    const auto one = table_of(skedo({"status", "twice"}).out);
    ASSERT_GE(one.size(), 3u);
    EXPECT_EQ(one[1], table[3]);
    EXPECT_EQ(one[2], table[4]);
    ASSERT_EQ(skedo({"stop", "twice"}).status, 0);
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
    // A history that could not be read this time (a loaded machine) counts
    // as no run ended, and the wait looks again.
    auto ended_runs = [&] {
        const nlohmann::json runs =
            nlohmann::json::parse(skedo({"history", "--json", "twice"}).out, nullptr, false);
        if (runs.is_discarded()) return -1;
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
