// Where and with what the real agent starts a program: the home directory or
// the event's own, the agent's environment less the variables of its own
// starting, the event's rows and the SKEDO_* variables; a missing directory
// fails to start with its reason in the log and the history.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/run_skedo.h"

namespace {

// Each test runs a script through a real agent and looks at what the script saw. An event is added
// with the rows under test and run by hand with `run --wait`. The script writes its directory and
// environment to files in the home named after the event, and the test reads these back. Every
// test has a home and an agent of its own, and event names keep the files of several runs in one
// home apart.
class WorldRuns : public ::testing::Test {
  protected:
    agent_home home;
    // Declared after `home`, so it is destroyed first, while the directory still exists.
    agent_process agent{home};
    std::string report;  // the script that writes what its program sees

    void SetUp() override {
        // KEPT stands for an ordinary variable: it reaches a program only through a `+KEPT` row.
        ASSERT_TRUE(
            agent.start({}, {"MAKEFLAGS=-j9", "MAKELEVEL=1", "MFLAGS=-k", "LISTEN_FDS=3", "KEPT=yes"}))
            << agent.stderr_text();
        report = home.root + "/report.sh";
        // Both paths go through $HOME, so the files land in the home whatever directory the
        // program starts in.
        write_text_file(report,
                        "#!/bin/sh\npwd > \"$HOME/$SKEDO_EVENT.pwd\"\nenv > \"$HOME/$SKEDO_EVENT.env\"\n");
        chmod(report.c_str(), 0755);
    }
    skedo_result skedo(const std::vector<std::string>& arguments, const std::string& input = "") {
        return run_skedo(home, arguments, input);
    }
    // `rows` ends the event's text, so each row in it needs its own newline. A failed assertion
    // here leaves only this helper, and the calling test goes on.
    void add(const std::string& name, const std::string& rows, const std::string& action = "") {
        const skedo_result r =
            skedo({"add"}, "Event: \"" + name + "\"\nAction-spec: \"" + (action.empty() ? report : action) +
                               "\"\nHour: 3\nMin: 15\n" + rows);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::vector<std::string> environment_of(const std::string& name) {
        std::vector<std::string> lines;
        const std::string text = read_text_file(home.root + "/" + name + ".env");
        // Only text ended by a newline counts as a line: "A=1\nB=2\n" gives two entries, and an
        // empty file gives none.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    bool has(const std::vector<std::string>& lines, const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    // The "=" is part of the comparison, so "KEPT" matches "KEPT=yes" but not "KEPT2=yes".
    bool has_name(const std::vector<std::string>& lines, const std::string& name) {
        for (const std::string& l : lines)
            if (l.compare(0, name.size() + 1, name + "=") == 0) return true;
        return false;
    }
};

TEST_F(WorldRuns, ProgramsStartAtHomeWithTheBaseOfTheAgentsEnvironment) {
    add("plain", "");
    // Without --wait the files could be read before the script has written them.
    ASSERT_EQ(skedo({"run", "--wait", "plain"}).status, 0);
    EXPECT_EQ(read_text_file(home.root + "/plain.pwd"), home.root + "\n");
    const std::vector<std::string> env = environment_of("plain");
    // Of the agent's own environment only the base comes through.
    for (const char* gone : {"MAKEFLAGS", "MAKELEVEL", "MFLAGS", "LISTEN_FDS", "KEPT"})
        EXPECT_FALSE(has_name(env, gone)) << gone;
    EXPECT_TRUE(has_name(env, "HOME"));
    EXPECT_TRUE(has(env, "SKEDO_EVENT=plain"));
    EXPECT_TRUE(has(env, "SKEDO_MANUAL=1"));
    // These two values differ from run to run, so only their form is checked: a positive number
    // without leading zeros, and a whole minute at offset +00:00.
    bool run = false, due = false;
    for (const std::string& line : env) {
        run = run || std::regex_match(line, std::regex("SKEDO_RUN=[1-9][0-9]*"));
        due = due ||
              std::regex_match(
                  line, std::regex("SKEDO_DUE=20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:00\\+00:00"));
    }
    EXPECT_TRUE(run);
    EXPECT_TRUE(due);
}

TEST_F(WorldRuns, DirectoryAndEnvironmentRowsAreTheEventsOwn) {
    mkdir((home.root + "/work").c_str(), 0700);
    // "~" is to become the home directory, and of the two TWICE rows the later one is to win.
    add("placed",
        "Directory: \"~/work\"\nEnvironment: \"LANG=C\"\nEnvironment: \"+KEPT\"\nEnvironment: \"-USER\"\n"
        "Environment: \"EMPTY=\"\n"
        "Environment: \"TWICE=1\"\nEnvironment: \"TWICE=2\"\n");
    ASSERT_EQ(skedo({"run", "--wait", "placed"}).status, 0);
    EXPECT_EQ(read_text_file(home.root + "/placed.pwd"), home.root + "/work\n");
    const std::vector<std::string> env = environment_of("placed");
    EXPECT_TRUE(has(env, "LANG=C"));
    EXPECT_TRUE(has(env, "EMPTY="));
    EXPECT_TRUE(has(env, "TWICE=2"));
    EXPECT_TRUE(has(env, "KEPT=yes"));  // passed through by its row
    EXPECT_FALSE(has_name(env, "USER"));
    add("absolute", "Directory: \"" + home.root + "/work\"\n");
    ASSERT_EQ(skedo({"run", "--wait", "absolute"}).status, 0);
    EXPECT_EQ(read_text_file(home.root + "/absolute.pwd"), home.root + "/work\n");
}

TEST_F(WorldRuns, AMissingDirectoryFailsToStartAndNothingRunsElsewhere) {
    add("missing", "Directory: \"~/gone\"\n");
    const skedo_result run = skedo({"run", "--wait", "missing"});
    EXPECT_EQ(run.status, 127) << run.err;
    EXPECT_NE(home.log().find("Directory \"" + home.root + "/gone\" not found"), std::string::npos)
        << home.log();
    // Had the script started in any other directory, its file would still be here; empty text
    // means it never ran.
    EXPECT_EQ(read_text_file(home.root + "/missing.pwd"), "");
    const skedo_result history = skedo({"history", "missing"});
    EXPECT_NE(history.out.find("failed to start"), std::string::npos) << history.out;
    const skedo_result output = skedo({"log", "missing"});
    EXPECT_NE(output.out.find("Directory \"" + home.root + "/gone\" not found"), std::string::npos)
        << output.out;
}

}  // namespace
