// The long poll against the real agent: a waiting client is answered when the
// event list changes (an add by the real skedo) or a run starts or ends, or
// when its bound passes; many wait at once while others are served, a client
// gone while waiting costs nothing, and the agent's stop answers the waiting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

#include "cli/run_skedo.h"
#include "client/agent_client.h"
#include "protocol/changes.h"
#include "protocol/message.h"
#include "protocol/runs.h"

namespace {

using clock_type = std::chrono::steady_clock;

class WaitChange : public skedo_agent_test {
  protected:
    change_counters current() {
        change_counters seen{0, 0};
        EXPECT_EQ(agent_wait_change(&seen, 10000), 1);
        return seen;
    }
    // A wait from another thread, with its own client buffers.
    std::future<change_counters> wait_from(change_counters seen, uint32_t wait_ms) {
        return std::async(std::launch::async, [seen, wait_ms] {
            change_counters got = seen;
            if (agent_wait_change(&got, wait_ms) != 1) return change_counters{-1, -1};
            return got;
        });
    }
    bool parked_still(std::future<change_counters>& f, int ms = 200) {
        return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::timeout;
    }
    bool answered(std::future<change_counters>& f) {
        return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
};

TEST_F(WaitChange, ZeroAsksAtOnceAndTheBoundPassesUnchanged) {
    const auto start = clock_type::now();
    const change_counters now = current();
    EXPECT_GT(now.events, 0);
    EXPECT_GT(now.runs, 0);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(2));

    change_counters seen = now;
    const auto before = clock_type::now();
    ASSERT_EQ(agent_wait_change(&seen, 400), 1);
    EXPECT_GE(clock_type::now() - before, std::chrono::milliseconds(390));
    EXPECT_EQ(seen.events, now.events);
    EXPECT_EQ(seen.runs, now.runs);

    // Counters other than the agent's (an agent started again) are answered at once.
    seen = {now.events + 5, now.runs};
    const auto other = clock_type::now();
    ASSERT_EQ(agent_wait_change(&seen, 20000), 1);
    EXPECT_LT(clock_type::now() - other, std::chrono::seconds(2));
    EXPECT_EQ(seen.events, now.events);
}

TEST_F(WaitChange, AnAddFromSkedoWakesTheWaiting) {
    const change_counters now = current();
    auto waiting = wait_from(now, 30000);
    ASSERT_TRUE(parked_still(waiting));
    add("backup", "/bin/true");
    ASSERT_TRUE(answered(waiting));
    const change_counters got = waiting.get();
    EXPECT_GT(got.events, now.events);
    EXPECT_EQ(got.runs, now.runs);

    // A delete moves it again.
    const change_counters added = current();
    auto after_add = wait_from(added, 30000);
    ASSERT_TRUE(parked_still(after_add));
    ASSERT_EQ(skedo({"delete", "backup"}).status, 0) << "delete";
    ASSERT_TRUE(answered(after_add));
    EXPECT_GT(after_add.get().events, added.events);
}

TEST_F(WaitChange, ARunsStartAndEndWakeTheWaiting) {
    add("slow", script("slow.sh", "while [ ! -f " + home.root + "/go ]; do sleep 0.05; done"));
    change_counters seen = current();
    auto on_start = wait_from(seen, 30000);
    ASSERT_TRUE(parked_still(on_start));
    bytes reply = agent_request(home, agent_name_message(RQ_RUN_NOW, "slow"));
    ASSERT_EQ(reply, (bytes{0x00, 0x01, 0x04, 0x00}));
    ASSERT_TRUE(answered(on_start));
    const change_counters started = on_start.get();
    EXPECT_GT(started.runs, seen.runs);
    EXPECT_EQ(started.events, seen.events);

    auto on_end = wait_from(started, 30000);
    ASSERT_TRUE(parked_still(on_end));
    write_text_file(home.root + "/go", "");
    ASSERT_TRUE(answered(on_end));
    EXPECT_GT(on_end.get().runs, started.runs);
}

TEST_F(WaitChange, ManyWaitWhileOthersAreServedAndAllWake) {
    const change_counters now = current();
    std::vector<std::future<change_counters>> waiting;
    for (int i = 0; i < 80; ++i) waiting.push_back(wait_from(now, 30000));
    ASSERT_TRUE(parked_still(waiting.back(), 300));

    // More clients than the agent reads at once, served while the others wait.
    for (int i = 0; i < 70; ++i) {
        const auto start = clock_type::now();
        bytes reply = agent_request(home, agent_name_message(RQ_GETNEXT, ""));
        ASSERT_EQ(reply, (bytes{0x00, 0x01, 0x04, 0x00})) << i;
        EXPECT_LT(clock_type::now() - start, std::chrono::seconds(2));
    }
    for (auto& w : waiting) ASSERT_TRUE(parked_still(w, 0));

    add("wake", "/bin/true");
    for (auto& w : waiting) {
        ASSERT_TRUE(answered(w));
        EXPECT_GT(w.get().events, now.events);
    }
}

TEST_F(WaitChange, AGoneClientIsDroppedQuietlyAndTheStopAnswersTheWaiting) {
    const change_counters now = current();
    unsigned char m[MESSAGE_SIZE];
    request_wait_change(m, now, 30000);
    for (int i = 0; i < 3; ++i) {
        const int fd = agent_connect(home);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, m, WAIT_CHANGE_LENGTH), WAIT_CHANGE_LENGTH);
        close(fd);
    }
    auto waiting = wait_from(now, 30000);
    ASSERT_TRUE(parked_still(waiting));
    agent.stop();
    EXPECT_EQ(agent.status, 0) << agent.stderr_text();
    ASSERT_TRUE(answered(waiting));
    const change_counters got = waiting.get();
    EXPECT_EQ(got.events, now.events);
    EXPECT_EQ(home.log().find("Pipe"), std::string::npos) << home.log();
}

}  // namespace
