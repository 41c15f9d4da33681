// What the agent tells the service manager through NOTIFY_SOCKET (a socket
// of the test's): READY=1 once its socket listens, a status naming the next
// run, WATCHDOG=1 at half of WATCHDOG_USEC from its loop (and none while the
// loop hangs), STOPPING=1 on a stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/agent_process.h"
#include "support/datagram_socket.h"
#include "support/raw_requests.h"
#include "support/test_clock.h"

namespace {

struct notified_agent {
    agent_home home;
    datagram_socket manager{home.root + "/notify"};
    test_clock clock{home};
    agent_process agent{home};

    void spawn(const std::vector<std::string>& more = {}) {
        std::vector<std::string> env{clock.env(), "NOTIFY_SOCKET=" + manager.path, "WATCHDOG_USEC=200000"};
        env.insert(env.end(), more.begin(), more.end());
        agent.spawn({}, env);
    }
};

TEST(ServiceNotify, ReadyOnceListeningThenStatusPingsAndStopping) {
    notified_agent a;
    a.spawn();
    received_datagram ready;
    ASSERT_TRUE(a.manager.receive(&ready)) << a.agent.stderr_text();
    EXPECT_EQ(ready.bytes, "READY=1\nSTATUS=no run due\n");
    // Ready means served: the socket is there and answers at once.
    EXPECT_TRUE(std::filesystem::exists(a.home.socket_path()));
    EXPECT_NE(raw::ask(a.home, raw::getnext(""), 1000), "");

    std::vector<received_datagram> seen;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.manager.receive_until("WATCHDOG=1", 2000, &seen));

    const std::time_t now = a.clock.now();
    const int hour = int((now / 3600 + 2) % 24);  // two hours on: due within the day
    ASSERT_EQ(raw::ask(a.home, raw::add("backup", "/bin/true", hour)), "OK");
    char expected[64];
    std::snprintf(expected, sizeof expected, "STATUS=next: backup at %02d:15\n", hour);
    seen.clear();
    ASSERT_TRUE(a.manager.receive_until("STATUS=", 5000, &seen));
    EXPECT_EQ(seen.back().bytes, expected);

    a.agent.stop();
    EXPECT_TRUE(a.manager.receive_until("STOPPING=1", 5000));
}

// The pings come from the loop's turns: a test build's fault stops the loop
// for three seconds, and the pings with it; then they come again.
TEST(ServiceNotify, AStalledLoopStopsThePings) {
    notified_agent a;
    a.spawn({"SKEDO_FAULT=stall:15:3000"});
    ASSERT_TRUE(a.manager.receive_until("READY=1")) << a.agent.stderr_text();
    std::vector<double> pings;
    const double until = monotonic_seconds() + 6;
    received_datagram d;
    while (monotonic_seconds() < until && a.manager.receive(&d, 4000))
        if (d.bytes == "WATCHDOG=1\n") pings.push_back(d.at);
    ASSERT_GE(pings.size(), 5u);
    double longest = 0;
    std::size_t after_gap = 0;
    for (std::size_t i = 1; i < pings.size(); ++i)
        if (pings[i] - pings[i - 1] > longest) {
            longest = pings[i] - pings[i - 1];
            after_gap = i;
        }
    EXPECT_GE(longest, 2.5);
    EXPECT_GE(after_gap, 2u) << "pings before the stall";
    EXPECT_LT(after_gap, pings.size() - 1) << "pings again after it";
}

}  // namespace
