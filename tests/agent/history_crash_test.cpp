// SIGKILL of the real agent at random moments while it runs programs and
// records them: after every restart the history opens, still holds every run
// that was seen finished before the kill exactly as it was, and the database
// holds every event whose add was acknowledged.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "agent/run_requests.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"

namespace {

// What a run looked like once it had ended, in one comparable line.
std::string describe(const run_record& run) {
    return std::to_string(run.id) + " " + std::to_string(run.due) + " " + std::to_string(run.start) + " " +
           std::to_string(run.end) + " " + run_result_name(run.result) + " " + std::to_string(run.code) +
           (run.manual ? " manual" : "");
}

TEST(HistoryCrash, KilledAtRandomMomentsTheHistoryKeepsEveryFinishedRun) {
    constexpr int ROUNDS = 300;
    agent_home home;
    std::mt19937 random(std::random_device{}());
    std::map<int64_t, std::string> finished;  // run id -> the run, as seen ended
    std::set<std::string> acknowledged;
    for (int round = 0; round < ROUNDS; ++round) {
        agent_process agent(home);
        ASSERT_TRUE(agent.start()) << "round " << round << "\n" << agent.stderr_text();

        // Everything seen before the last kill is still there, unchanged.
        std::size_t still_there = 0;
        for (const std::string& name : acknowledged) {
            bool unavailable = true;
            ASSERT_TRUE(runs::status(home, name, &unavailable).has_value()) << name << " round " << round;
            ASSERT_FALSE(unavailable) << "round " << round << "\n" << home.log();
            std::optional<std::vector<run_record>> kept = runs::history(home, name);
            ASSERT_TRUE(kept.has_value()) << "round " << round;
            for (const run_record& run : *kept) {
                if (!finished.count(run.id)) continue;
                ++still_there;
                EXPECT_EQ(describe(run), finished[run.id]) << "round " << round;
            }
        }
        ASSERT_EQ(still_there, finished.size()) << "round " << round;

        // A new event, some runs asked for, and a kill at a random moment.
        const std::string name = "e" + std::to_string(round % 7);
        if (!acknowledged.count(name)) {
            ASSERT_EQ(raw::ask(home, raw::add(name, round % 2 ? "/bin/true" : "/bin/echo output")), "OK");
            acknowledged.insert(name);
        }
        std::thread asker([&] {
            for (int i = 0; i < 4; ++i) runs::run_now(home, "e" + std::to_string((round + i) % 7));
        });
        // Not a wait for anything: the moment of the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        for (const std::string& each : acknowledged)
            for (const run_record& run : runs::history(home, each).value_or(std::vector<run_record>{}))
                if (run.ended) finished.emplace(run.id, describe(run));
        agent.kill();
        asker.join();
    }
    EXPECT_GT(finished.size(), std::size_t(ROUNDS / 2));
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(raw::chain(home), "e0 e1 e2 e3 e4 e5 e6");
}

}  // namespace
