// skedo log -f against a real agent: a program that prints a line a second
// is printed line by line as it runs, then its status line, and the exit
// status is the run's; without a name every run's lines come after their
// event's name; a reader that closes the pipe ends it; an unknown event is
// refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "cli/run_skedo.h"

namespace {

class Follow : public skedo_agent_test {
  protected:
    pid_t follow(const std::vector<std::string>& arguments) {
        out = home.root + "/follow-out.txt";
        const std::string in = home.root + "/follow-in.txt", err = home.root + "/follow-err.txt";
        write_text_file(in, "");
        return spawn_in_home(home, SKEDO_BIN_DIR "/skedo", arguments, {}, in, out, err);
    }
    int wait_end(pid_t pid) {
        int status = 0;
        if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return exit_status_of(status);
    }
    std::string out;
};

TEST_F(Follow, ARunIsPrintedAsItGoesThenItsStatusLine) {
    add("ticker", script("ticker.sh", "for i in 1 2 3; do echo line $i; sleep 1; done; exit 3"));
    const pid_t pid = follow({"log", "-f", "ticker"});
    ASSERT_EQ(skedo({"run", "ticker"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return read_text_file(out).find("line 1") != std::string::npos; }));
    // The first line is there while the program still runs.
    EXPECT_EQ(read_text_file(out).find("line 3"), std::string::npos) << read_text_file(out);
    EXPECT_EQ(wait_end(pid), 3);
    EXPECT_EQ(read_text_file(out), "line 1\nline 2\nline 3\nProgram terminated with status 3\n");
}

TEST_F(Follow, EveryRunWithItsNameInFrontUntilInterrupted) {
    add("alpha", script("alpha.sh", "echo from alpha"));
    add("beta", script("beta.sh", "printf 'from beta'"));
    const pid_t pid = follow({"log", "-f"});
    // alpha runs until the follow, once in place, has seen a run of it end.
    ASSERT_TRUE(wait_until([&] {
        skedo({"run", "alpha"});
        return read_text_file(out).find("alpha: Program") != std::string::npos;
    })) << read_text_file(out);
    ASSERT_EQ(skedo({"run", "beta"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return read_text_file(out).find("beta: Program") != std::string::npos; }));
    kill(pid, SIGINT);
    EXPECT_EQ(wait_end(pid), 128 + SIGINT);
    const std::string text = read_text_file(out);
    EXPECT_NE(text.find("beta: from beta\nbeta: Program terminated with status 0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("alpha: Program terminated with status 0\n"), std::string::npos) << text;
}

// A follow that the agent's stop ends says so, and not as a list cut short.
TEST_F(Follow, TheAgentsStopEndsItWithItsReason) {
    add("alpha", script("alpha.sh", "echo from alpha"));
    const pid_t pid = follow({"log", "-f"});
    // The follow is in place once it has seen a run end.
    ASSERT_TRUE(wait_until([&] {
        skedo({"run", "alpha"});
        return read_text_file(out).find("alpha: Program") != std::string::npos;
    })) << read_text_file(out);
    agent.stop();
    EXPECT_EQ(wait_end(pid), 1);
    EXPECT_EQ(read_text_file(home.root + "/follow-err.txt"),
              "skedo: The agent ended the follow (it stopped, or more than 64 follows were open).\n");
}

// A reader that closes the pipe (head) ends the follow at the next output,
// quietly, by SIGPIPE as it ends cat; before, it followed on for nothing.
TEST_F(Follow, AReaderThatClosesThePipeEndsTheFollow) {
    add("ticker", script("ticker.sh", "while true; do echo tick; sleep 0.2; done"));
    ASSERT_EQ(skedo({"run", "ticker"}).status, 0);
    const std::string err = home.root + "/err", status = home.root + "/status";
    const std::string line = "bash -c 'timeout 20 \"" SKEDO_BIN_DIR "/skedo\" log -f ticker 2>" + err +
                             " | head -n 1 >/dev/null; echo ${PIPESTATUS[0]} >" + status + "'";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(read_text_file(status), "141\n");  // not 124, timeout's
    EXPECT_EQ(read_text_file(err), "");
    EXPECT_EQ(skedo({"stop", "ticker"}).status, 0);
}

TEST_F(Follow, AnUnknownEventIsRefused) {
    const skedo_result r = skedo({"log", "-f", "nope"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "skedo: Error 0: Event not found.\n");
    EXPECT_EQ(skedo({"log", "-f", "--run", "2", "nope"}).status, 2);
}

}  // namespace
