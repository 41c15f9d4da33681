// The dead-man's switch against a real agent on the test clock: an event
// with "Expect-success: 90m" and no ok run raises its alert once after 90
// minutes (the log line, an alert row that status and history show, the
// journal), keeps it over a restart without raising it again, and its next
// ok run clears it ("recovered"), after which the time counts anew.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_skedo.h"
#include "support/datagram_socket.h"
#include "support/test_clock.h"

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ExpectSuccess : public ::testing::Test {
  protected:
    agent_home home;
    datagram_socket journal{home.root + "/journal"};
    test_clock clock{home};
    agent_process agent{home};

    bool start() {
        return agent.start({"/JOURNAL=YES"}, {clock.env(), "SKEDO_JOURNAL_SOCKET=" + journal.path});
    }
    // Lets the minutes pass for the agent, and a turn of its loop after them.
    void pass_minutes(int minutes) {
        clock.pass(minutes * 60);
        ASSERT_TRUE(clock.taken());
        ASSERT_TRUE(clock.settle(2));
    }
    std::size_t alerts() { return count_of(home.log(), "No successful run of \"backup\" since"); }
    // Whether an entry holding `text` came to the journal (waiting a little for it).
    bool journal_has(const std::string& text) { return journal.receive_until(text, 5000); }
};

TEST_F(ExpectSuccess, RaisedOnceKeptOverARestartAndClearedByAnOkRun) {
    clock.set(utc(2030, 1, 7, 10, 0) + 20);
    ASSERT_TRUE(start()) << agent.stderr_text();
    const std::string job = home.root + "/job.sh";
    write_text_file(job, "#!/bin/sh\ntest -f " + home.root + "/fixed\n");
    chmod(job.c_str(), 0755);
    ASSERT_EQ(
        run_skedo(home, {"add"},
                  "Event: backup\nAction-spec: \"" + job + "\"\nHour: 3\nMin: 15\nExpect-success: 90m\n")
            .status,
        0);
    const skedo_result shown = run_skedo(home, {"show", "backup"});
    ASSERT_NE(shown.out.find("Expect-success: 90m\n"), std::string::npos) << shown.out << shown.err;
    // A failed run does not count.
    ASSERT_EQ(run_skedo(home, {"run", "--wait", "backup"}).status, 1);
    pass_minutes(88);
    EXPECT_EQ(alerts(), 0u) << home.log();

    pass_minutes(3);
    ASSERT_TRUE(wait_until([&] { return alerts() == 1; })) << home.log();
    EXPECT_NE(home.log().find("No successful run of \"backup\" since 07-Jan-2030 10:00"), std::string::npos);
    EXPECT_TRUE(journal_has("SKEDO_RESULT=alert"));
    EXPECT_NE(run_skedo(home, {"history", "-n", "1", "backup"}).out.find("alert"), std::string::npos);
    EXPECT_NE(run_skedo(home, {"status", "--json", "backup"}).out.find("\"alert\""), std::string::npos);

    // Not again each minute, nor after a restart.
    pass_minutes(10);
    agent.stop();
    ASSERT_TRUE(start());
    pass_minutes(120);
    EXPECT_EQ(alerts(), 1u) << home.log();

    write_text_file(home.root + "/fixed", "");
    ASSERT_EQ(run_skedo(home, {"run", "--wait", "backup"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return home.log().find("\"backup\" recovered") != std::string::npos; }))
        << home.log();
    EXPECT_TRUE(journal_has("SKEDO_RESULT=recovered"));
    EXPECT_NE(run_skedo(home, {"history", "-n", "1", "backup"}).out.find("recovered"), std::string::npos);

    // Counted from the ok run on: raised again 90 minutes later.
    std::remove((home.root + "/fixed").c_str());
    pass_minutes(89);
    EXPECT_EQ(alerts(), 1u);
    pass_minutes(2);
    EXPECT_TRUE(wait_until([&] { return alerts() == 2; })) << home.log();
}

}  // namespace
