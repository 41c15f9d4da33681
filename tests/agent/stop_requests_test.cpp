// Ending programs against a real skedoba: skedo stop ends a running program
// and its children at once while a request of the desktop program waits
// behind it, and a timeout ends a program with its children at its limit, or
// with SIGKILL ten seconds later when it ignores SIGTERM; the history tells
// each apart, and the agent goes on with the next event.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_skedo.h"
#include "protocol/message.h"
#include "support/agent_process.h"

namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class StopRequests : public skedo_agent_test {
  protected:
    // A script that starts a child of its own in the background, writes the
    // child's pid to NAME.child and waits for it; `prelude` comes first.
    std::string job(const std::string& name, const std::string& prelude = "") {
        return script(name + ".sh",
                      prelude + "sleep 1000 &\necho $! > " + home.root + "/" + name + ".child\nwait");
    }

    // Asks for a run now, on the socket that answers while a program runs.
    void run(const std::string& name) {
        skedo_result r = skedo({"run", name});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The child's pid once the job has written it.
    int child_of(const std::string& name, int timeout_ms = 20000) {
        const std::string path = home.root + "/" + name + ".child";
        EXPECT_TRUE(
            wait_until([&] { return read_text_file(path).find('\n') != std::string::npos; }, timeout_ms))
            << home.log();
        return std::atoi(read_text_file(path).c_str());
    }

    static bool gone(int pid) {
        const std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }

    std::string last_result(const std::string& name) {
        skedo_result r = skedo({"history", "-n", "1", name});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(StopRequests, StopEndsTheProgramAndItsChildrenAndTheWaitingRequestIsAnswered) {
    add("long", job("long"));
    run("long");
    const int child = child_of("long");
    // A request on the first socket waits while the program runs, as the
    // desktop program's does.
    auto waiting = std::async(std::launch::async,
                              [&] { return agent_request(home, agent_name_message(RQ_GET, "long"), 30000); });
    const double asked = seconds_now();
    skedo_result r = skedo({"stop", "long"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(seconds_now() - asked, 5.0);
    EXPECT_TRUE(gone(child));
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const bytes reply = waiting.get();
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply[0] | reply[1] << 8, RP_EVENT);
    EXPECT_NE(last_result("long").find("stopped  manual"), std::string::npos) << last_result("long");
    EXPECT_NE(home.log().find("Stop of \"long\" asked: SIGTERM to its process group"), std::string::npos);

    struct refusal {
        const char* name;
        const char* err;
    } refusals[] = {
        {"long", "skedo: Error 0: Event is not running.\n"},
        {"nope", "skedo: Error 0: No such event.\n"},
    };
    for (const refusal& f : refusals) {
        r = skedo({"stop", f.name});
        EXPECT_EQ(r.status, 1) << f.name;
        EXPECT_EQ(r.err, f.err);
    }
    EXPECT_EQ(skedo({"stop"}).status, 2);
}

// Two timeouts of a minute, one after the other, on the agent's clock that
// the test lets pass: a job that ends on SIGTERM with its child, then one
// that ignores SIGTERM and goes only with SIGKILL; a third event queued
// behind them runs when they are gone. Times are the agent's.
TEST_F(StopRequests, ATimeoutEndsTheProgramAtItsLimitAndSigkillFollows) {
    add("polite", job("polite"), "Timeout: 1\n");
    add("stubborn", job("stubborn", "trap '' TERM\n"), "Timeout: 1\n");
    add("next", "/bin/true");
    const auto next_started = [&] {
        return home.log().find("Starting RUN of \"/bin/true\"") != std::string::npos;
    };
    // Lets `seconds` pass for the agent and waits until it has acted on them.
    const auto pass = [&](int seconds) {
        clock.pass(seconds);
        ASSERT_TRUE(clock.taken());
    };
    run("polite");
    const int polite_child = child_of("polite");
    const double polite_started = clock.elapsed();
    run("stubborn");
    run("next");

    pass(59);
    EXPECT_FALSE(gone(polite_child)) << home.log();
    clock.pass(1);
    const int stubborn_child = child_of("stubborn");
    const double polite_ended = clock.elapsed();
    // The child's group had SIGTERM; it may take a moment to die.
    EXPECT_TRUE(wait_until([&] { return gone(polite_child); }, 5000));
    EXPECT_GT(polite_ended - polite_started, 59.0);
    EXPECT_LT(polite_ended - polite_started, 62.0);

    pass(59);
    EXPECT_FALSE(gone(stubborn_child)) << home.log();
    pass(1);  // SIGTERM, which it ignores
    pass(9);
    EXPECT_FALSE(gone(stubborn_child)) << home.log();
    EXPECT_FALSE(next_started()) << home.log();
    clock.pass(1);
    ASSERT_TRUE(wait_until(next_started, 20000)) << home.log();
    const double stubborn_ended = clock.elapsed();
    EXPECT_GT(stubborn_ended - polite_ended, 69.0);
    EXPECT_LT(stubborn_ended - polite_ended, 73.0);
    EXPECT_TRUE(wait_until([&] { return gone(stubborn_child); }, 5000));

    const std::string log = home.log();
    EXPECT_NE(log.find("Timeout of \"polite\" after 1 min: SIGTERM to its process group"), std::string::npos);
    EXPECT_NE(log.find("\"stubborn\" still running 10 s after SIGTERM: SIGKILL to its process group"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\"polite\" still running"), std::string::npos) << log;
    EXPECT_NE(last_result("polite").find("timed out"), std::string::npos) << last_result("polite");
    EXPECT_NE(last_result("stubborn").find("timed out"), std::string::npos) << last_result("stubborn");
}

}  // namespace
