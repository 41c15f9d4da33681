// skedo status, history, log, run, enable and disable against a real skedoba:
// what they print for people and for scripts, their exit statuses, and the
// output of a run once the log no longer holds it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "support/agent_process.h"

namespace {

// Each test drives the fixture's agent purely through the command line: add() stores events due
// daily at 03:15, skedo() runs one command to its end and hands back exit status, output and
// errors, and the checks read only those. Where a test looks at a run's result or output, it made
// that run with --wait, so the run is over before the next command asks. Most texts are compared
// whole, so a changed word or column width in skedo has to be changed here too.
class RunCommands : public skedo_agent_test {};

TEST_F(RunCommands, RunWaitExitsAsTheProgramDid) {
    // The status expected from run --wait: the program's own when it exits, 128 plus the signal
    // when it is killed (9 gives 137), and 127 when it cannot be started.
    struct ending {
        const char* name;
        std::string action;
        int status;
    } endings[] = {
        {"fine", "/bin/true", 0},
        {"three", script("three.sh", "exit 3"), 3},
        {"killed", script("killed.sh", "kill -KILL $$"), 128 + 9},
        {"missing", home.root + "/no-such-program", 127},
    };
    for (const ending& e : endings) {
        add(e.name, e.action);
        skedo_result r = skedo({"run", "--wait", e.name});
        EXPECT_EQ(r.status, e.status) << e.name << ": " << r.err;
    }
    // regex_match has to cover the whole output, so this also proves that one run left exactly one
    // line.
    skedo_result r = skedo({"history", "three"});
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \d+s +status 3  manual\n)")))
        << r.out;
    r = skedo({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Name order, without regard to case; the schedule is still 03:15.
    const std::regex row(R"((\S+) +\w{3} \d{4}-\d\d-\d\d 03:15  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))");
    std::vector<std::string> rows;
    std::istringstream lines(r.out);
    std::string line;
    // The heading is taken off first, since the loop below accepts only event rows.
    std::getline(lines, line);
    EXPECT_TRUE(std::regex_match(line, std::regex("NAME +NEXT +LAST +RESULT"))) << line;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        rows.push_back(m[1].str() + ": " + m[2].str());
    }
    // The events were added as fine, three, killed, missing, so this order comes from sorting. The
    // table names the signal itself, 9, not the 137 that run --wait returned.
    EXPECT_EQ(rows, (std::vector<std::string>{"fine: ok", "killed: signal 9", "missing: failed to start",
                                              "three: status 3"}));
    // The log of a run that could not start says why, and fails.
    r = skedo({"log", "missing"});
    // The reason goes to standard output, where a run's output would be, so only the exit status
    // tells a script that the start failed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "DosExecPgm failed: 2 (No such file or directory)\n");
}

TEST_F(RunCommands, JsonKeepsItsKeysAndLogPrintsExactBytes) {
    // The doubled backslashes leave the escapes for the shell's printf, which writes 3 + 1 + 3 + 1
    // + 1 = 9 bytes, among them a NUL and a byte that is not valid UTF-8.
    add("bytes", script("bytes.sh", "printf 'one\\ntwo\\000\\377'; exit 2"));
    add("never run", "/bin/true");
    ASSERT_EQ(skedo({"run", "--wait", "bytes"}).status, 2);
    skedo_result r = skedo({"status", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json list = nlohmann::json::parse(r.out);
    ASSERT_EQ(list.size(), 2u);
    const nlohmann::json& ran = list[0];
    EXPECT_EQ(ran["name"], "bytes");
    EXPECT_EQ(ran["enabled"], true);
    EXPECT_EQ(ran["running"], false);
    EXPECT_TRUE(ran["next"].is_number());
    // A reference into `list`, compared with the history's entry further down, so `list` must stay
    // unchanged until then.
    const nlohmann::json& last = ran["last"];
    EXPECT_EQ(last["result"], "status");
    EXPECT_EQ(last["code"], 2);
    EXPECT_EQ(last["manual"], true);
    EXPECT_GE(last["end"].get<long long>(), last["start"].get<long long>());
    EXPECT_TRUE(last["due"].is_number());
    EXPECT_TRUE(list[1]["last"].is_null());

    r = skedo({"history", "--json", "-n", "5", "bytes"});
    nlohmann::json runs = nlohmann::json::parse(r.out);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], last);

    r = skedo({"log", "bytes"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The length 9 is needed: without it the string would end at the NUL, after 7 bytes.
    EXPECT_EQ(r.out, std::string("one\ntwo\0\xff", 9));
    r = skedo({"log", "--run", "2", "bytes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "skedo: \"bytes\" has 1 run in its history, not 2\n");

    // Rotated away: the log at the agent's path is another file now, and the
    // run's output comes from the history all the same.
    std::string log = home.skedo_dir() + "/skedo.log";
    ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
    // Filler in place of the old log: output read from this path would come back as dashes and
    // fail the comparison.
    write_text_file(log, std::string(4096, '-'));
    r = skedo({"log", "bytes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("one\ntwo\0\xff", 9));
}

TEST_F(RunCommands, DisabledEventsAreShownAndRefuseToRun) {
    add("backup", "/bin/true");
    add("Report", "/bin/true");
    // "report" finds the event "Report", so names match without regard to case.
    EXPECT_EQ(skedo({"disable", "report", "backup"}).status, 0);
    skedo_result r = skedo({"status", "Report", "backup"});
    // Rows are sorted, not in the order asked for. The NEXT and LAST columns keep room for a full
    // date (20 and 19 characters) even when no row has one.
    EXPECT_EQ(r.out,
              "NAME    NEXT                  LAST                 RESULT\n"
              "backup  disabled              -                    -\n"
              "Report  disabled              -                    -\n");
    r = skedo({"run", "backup"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "skedo: Error 0: Event is disabled.\n");
    EXPECT_EQ(skedo({"enable", "backup"}).status, 0);
    r = skedo({"status", "--json", "backup"});
    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["enabled"], true);
    // Without --wait, 0 means the run was accepted; it says nothing about how the program ends.
    EXPECT_EQ(skedo({"run", "backup"}).status, 0);
}

TEST_F(RunCommands, WrongUseAndUnknownEvents) {
    add("backup", "/bin/true");
    // Status 2 stands for a command line that is refused as written, 1 for a well-formed one
    // naming an event that does not exist.
    struct wrong {
        std::vector<std::string> arguments;
        int status;
        std::string err_start;
    } cases[] = {
        {{"history"}, 2, "skedo: history needs exactly one event name\n"},
        {{"history", "-n", "0", "backup"}, 2, "skedo: count must be a whole number from 1 on: \"0\"\n"},
        {{"log", "--run", "x", "backup"}, 2, "skedo: count must be a whole number from 1 on: \"x\"\n"},
        {{"run", "--wait=yes", "backup"}, 2, "skedo: option \"--wait=yes\" takes no value\n"},
        {{"enable"}, 2, "skedo: enable needs an event name\n"},
        {{"run", "nothing"}, 1, "skedo: Error 0: No such event.\n"},
        {{"history", "nothing"}, 1, "skedo: Error 0: No such event.\n"},
        {{"disable", "backup", "nothing"}, 1, "skedo: Error 0: No such event.\n"},
    };
    for (const wrong& c : cases) {
        skedo_result r = skedo(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments[0];
        // Only the start is compared, so further text may follow the message; substr also copes
        // with a shorter error.
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.arguments[0];
    }
    // Status of a known and an unknown name prints the known one and fails.
    skedo_result r = skedo({"status", "nothing", "backup"});
    EXPECT_EQ(r.status, 1);
    // Just the name is looked for, so the check holds whether or not the earlier disable call,
    // which failed on "nothing", changed "backup".
    EXPECT_NE(r.out.find("backup"), std::string::npos);
    EXPECT_EQ(r.err, "skedo: Error 0: No such event.\n");
}

}  // namespace
