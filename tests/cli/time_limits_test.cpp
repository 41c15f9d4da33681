// A stopped agent (kill -STOP): every request of skedo, a change or any
// other, ends within its time limit with a message that the agent did not
// answer; --timeout sets the limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "cli/run_skedo.h"
#include "support/agent_process.h"

namespace {

TEST(TimeLimits, StoppedAgentIsReportedWithinTheLimit) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    ASSERT_EQ(run_skedo(home, {"add"}, "Event: one\nHour: 3\n").status, 0);
    ASSERT_EQ(kill(agent.pid, SIGSTOP), 0);
    const std::vector<std::string> commands[] = {
        {"status"},          // answered at once
        {"list"},            //
        {"show", "one"},     //
        {"enable", "one"},   // a change
        {"next", "one"},     //
        {"history", "one"},  //
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> arguments = {"--timeout", "0.3"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const auto start = std::chrono::steady_clock::now();
        skedo_result result = run_skedo(home, arguments);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.status, 1);
        // A change went out: the stopped agent makes it once it goes on.
        const std::string after = command[0] == "enable" ? "; the change may still be made" : "";
        EXPECT_EQ(result.err, "skedo: Background agent did not answer within 0.3 s" + after + ".\n");
        EXPECT_LT(took, std::chrono::seconds(3));
    }
    ASSERT_EQ(kill(agent.pid, SIGCONT), 0);
    EXPECT_EQ(run_skedo(home, {"--timeout", "2", "list"}).out, "one\n");
    for (const char* bad : {"0", "x", "-1", "1e9", ""}) {
        skedo_result refused = run_skedo(home, {"--timeout", bad, "list"});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_EQ(refused.err.rfind("skedo: --timeout needs a number of seconds from 0.1 to 86400\n", 0), 0u)
            << refused.err;
    }
}

}  // namespace
