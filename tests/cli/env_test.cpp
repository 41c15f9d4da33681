// skedo env: what an event's program starts with, asked of an agent started
// from a shell full of variables, is what the program gets when it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "support/test_clock.h"

namespace {

// Splits at newlines. A final newline adds no empty element, and empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Leaves out the variables of one run (its row in the history, its due
// minute, by hand or not), which differ from skedo env's next run.
std::vector<std::string> without_run(const std::vector<std::string>& variables) {
    // Each prefix includes the "=", so only the exact name is dropped. The rest keep their order,
    // which the comparison in the test relies on.
    std::vector<std::string> kept;
    for (const std::string& v : variables)
        if (v.rfind("SKEDO_RUN=", 0) != 0 && v.rfind("SKEDO_DUE=", 0) != 0 &&
            v.rfind("SKEDO_MANUAL=", 0) != 0)
            kept.push_back(v);
    return kept;
}

// The event "envy" runs /usr/bin/env, so its log is the environment the program really got, to be
// held against the forecast.
TEST(Env, AJobGetsWhatSkedoEnvPrints) {
    agent_home home;
    test_clock clock(home);
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {clock.env(), "TMUX=/tmp/tmux-1/default,9,0", "TERM=tmux-256color",
                                 "MAKELEVEL=1", "MAKEFLAGS=-j4", "PWD=/src/skedo", "OLDPWD=/src",
                                 "PASSME=through", "LC_TIME=C", "DISPLAY=:7", "SSH_AUTH_SOCK=/tmp/agent"}));
    // Made before any run, since both events name it as their directory.
    ASSERT_EQ(mkdir((home.root + "/work").c_str(), 0700), 0);
    // Both events share these rows: "LANG=C" sets a value, "+PASSME" names one the agent already
    // holds, "-DISPLAY" takes one away. LC_TIME has no row, yet is expected below.
    const std::string rows =
        "Directory: \"~/work\"\nEnvironment: \"LANG=C\"\nEnvironment: \"+PASSME\"\nEnvironment: "
        "\"-DISPLAY\"\n"
        "Environment: \"EXTRA=1\"\nHour: 3\nMin: 15\n";
    ASSERT_EQ(run_skedo(home, {"add"},
                        "Event: envy\nAction-spec: /usr/bin/env\n" + rows +
                            "Event: where\nAction-spec: /bin/pwd\n" + rows)
                  .status,
              0);

    const skedo_result shown = run_skedo(home, {"env", "envy"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> printed = lines_of(shown.out);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0], "# directory: " + home.root + "/work");
    // The program prints no directory line, so the header has to go before the lists are compared.
    printed.erase(printed.begin());

    ASSERT_EQ(run_skedo(home, {"run", "--wait", "envy"}).status, 0);
    const skedo_result got = run_skedo(home, {"log", "envy"});
    ASSERT_EQ(got.status, 0) << got.err;
    // Vectors compare element by element, so the order of the variables must agree too.
    EXPECT_EQ(without_run(lines_of(got.out)), without_run(printed));
    // A name ending in "=" accepts any value. SKEDO_DUE is found because printed itself was never
    // filtered.
    for (const char* wanted : {"HOME=", "PATH=", "LC_TIME=C", "XDG_RUNTIME_DIR=", "LANG=C", "PASSME=through",
                               "EXTRA=1", "SKEDO_EVENT=envy", "SKEDO_DUE="}) {
        bool found = false;
        for (const std::string& v : printed) found = found || v.rfind(wanted, 0) == 0;
        EXPECT_TRUE(found) << wanted << "\n" << shown.out;
    }
    // A match counts only at the start of a line: "PWD=" does not catch "OLDPWD=/src", so both are
    // listed.
    for (const std::string& v : printed)
        for (const char* unwanted : {"TMUX=", "TERM=", "MAKELEVEL=", "MAKEFLAGS=", "PWD=", "OLDPWD=",
                                     "DISPLAY=", "SSH_AUTH_SOCK=", "SKEDO_CLOCK_FILE="})
            EXPECT_NE(v.rfind(unwanted, 0), 0u) << v;

    // Here /bin/pwd reports the directory the program really started in, which env's output need
    // not show.
    ASSERT_EQ(run_skedo(home, {"run", "--wait", "where"}).status, 0);
    EXPECT_EQ(run_skedo(home, {"log", "where"}).out, home.root + "/work\n");
    EXPECT_EQ(lines_of(run_skedo(home, {"env", "where"}).out)[0], "# directory: " + home.root + "/work");

    const skedo_result missing = run_skedo(home, {"env", "nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "skedo: Error 0: Event not found.\n");
}

}  // namespace
