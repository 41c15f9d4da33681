// Runs in the journal: an agent with /JOURNAL=YES writes its entries to a
// socket of the test's (SKEDO_JOURNAL_SOCKET, a test build's), which reads
// each datagram of the native protocol and checks its fields: a run's start
// and end for each way a run ends, the program's lines, a timeout, a retry,
// a skipped occurrence and one missed while the agent was stopped. The log file is as without the journal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "support/datagram_socket.h"
#include "support/test_clock.h"

namespace {

using fields = std::map<std::string, std::string>;

// The fields of one entry; every value here is on one line.
fields parse(const std::string& datagram) {
    fields entry;
    std::size_t start = 0;
    for (std::size_t feed; (feed = datagram.find('\n', start)) != std::string::npos; start = feed + 1) {
        const std::string line = datagram.substr(start, feed - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) entry[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entry;
}

constexpr const char* ID_START = "a18db36afbe24ff78d179e2dc5c39627";
constexpr const char* ID_END = "81ed05e7c84e45a3bae35d9a27e54aa0";
constexpr const char* ID_SKIPPED = "f8c3ae552422447a947d1f25751e4043";
constexpr const char* ID_MISSED = "4b2123fb03b249ef97e1de969cb0f705";
constexpr const char* ID_RETRY = "955f89ed50d4412f8ccdea666db06344";

fields last(const std::vector<fields>& seen) { return seen.empty() ? fields{} : seen.back(); }

class Journal : public ::testing::Test {
  protected:
    agent_home home;
    datagram_socket journal{home.root + "/journal"};
    test_clock clock{home};
    agent_process agent{home};

    void SetUp() override {
        clock.set(utc(2030, 1, 7, 10, 0) + 20);
        ASSERT_TRUE(agent.start({"/JOURNAL=YES"}, {clock.env(), "SKEDO_JOURNAL_SOCKET=" + journal.path}))
            << agent.stderr_text();
    }

    std::string script(const std::string& name, const std::string& body) {
        const std::string path = home.root + "/" + name;
        write_text_file(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    void add(const std::string& name, const std::string& action,
             const std::string& lines = "Hour: 3\nMin: 15\n") {
        const skedo_result r =
            run_skedo(home, {"add"}, "Event: \"" + name + "\"\nAction-spec: \"" + action + "\"\n" + lines);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Entries until one of `id` for `name` has come (that one last).
    std::vector<fields> until(const char* id, const std::string& name) {
        std::vector<fields> seen;
        received_datagram d;
        while (journal.receive(&d, 20000)) {
            seen.push_back(parse(d.bytes));
            if (seen.back()["MESSAGE_ID"] == id && seen.back()["SKEDO_EVENT"] == name) return seen;
        }
        ADD_FAILURE() << "no entry " << id << " for " << name << "\n" << home.log();
        return seen;
    }
};

TEST_F(Journal, EachWayARunEndsHasItsFields) {
    struct end_case {
        const char* name;
        std::string action;
        const char* result;
        const char* end;
        const char* code;  // "" for none
        const char* priority;
    } cases[] = {
        {"fine", script("fine.sh", "echo first line\necho second line"), "ok", "ok", "0", "6"},
        {"three", script("three.sh", "echo about to fail\nexit 3"), "failed", "status", "3", "3"},
        {"killed", script("killed.sh", "kill -KILL $$"), "failed", "signal", "9", "3"},
        {"absent", home.root + "/no-such-program", "failed", "failed", "", "3"},
    };
    for (const end_case& c : cases) {
        add(c.name, c.action);
        ASSERT_EQ(run_skedo(home, {"run", c.name}).status, 0) << c.name;
        const std::vector<fields> seen = until(ID_END, c.name);
        ASSERT_FALSE(seen.empty());
        fields end = seen.back();
        EXPECT_EQ(end["SKEDO_RESULT"], c.result) << c.name;
        EXPECT_EQ(end["SKEDO_END"], c.end) << c.name;
        EXPECT_EQ(end.count("SKEDO_CODE") ? end["SKEDO_CODE"] : "", c.code) << c.name;
        EXPECT_EQ(end["PRIORITY"], c.priority) << c.name;
        EXPECT_EQ(end["SKEDO_TRY"], "1") << c.name;
        EXPECT_FALSE(end["SKEDO_RUN"].empty()) << c.name;
        EXPECT_EQ(end["SKEDO_DUE"].substr(0, 10), "2030-01-07") << c.name;
        const fields& start = seen.front();
        EXPECT_EQ(start.at("MESSAGE_ID"), ID_START) << c.name;
        EXPECT_EQ(start.at("SKEDO_RUN"), end["SKEDO_RUN"]) << c.name;
    }
    // The program's lines, each an entry of its own identifier, in order,
    // with the run's fields.
    std::vector<std::string> lines;
    add("again", script("again.sh", "echo one\nprintf 'two\\nthree'"));
    ASSERT_EQ(run_skedo(home, {"run", "again"}).status, 0);
    std::string run;
    for (fields& f : until(ID_END, "again")) {
        if (f["MESSAGE_ID"] == ID_START) run = f["SKEDO_RUN"];
        if (f["SYSLOG_IDENTIFIER"] != "skedo/again") continue;
        lines.push_back(f["MESSAGE"]);
        EXPECT_EQ(f["SKEDO_RUN"], run);
        EXPECT_EQ(f["SKEDO_EVENT"], "again");
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    // The log is the log without the journal.
    EXPECT_EQ(home.log().find("Journal"), std::string::npos);
    EXPECT_NE(home.log().find("one\ntwo\nthree"), std::string::npos) << home.log();
}

TEST_F(Journal, ATimeoutAndARetry) {
    add("slow", script("slow.sh", "sleep 1000"), "Hour: 3\nMin: 15\nTimeout: 1\n");
    ASSERT_EQ(run_skedo(home, {"run", "slow"}).status, 0);
    until(ID_START, "slow");
    clock.pass(61);
    fields end = last(until(ID_END, "slow"));
    EXPECT_EQ(end["SKEDO_END"], "timeout");
    EXPECT_EQ(end["SKEDO_RESULT"], "failed");
    EXPECT_EQ(end["PRIORITY"], "3");

    // A failure at its minute is tried again five minutes later.
    add("flaky", script("flaky.sh", "exit 1"), "Hour: 10\nMin: 2\nRetry: 1 5\n");
    clock.pass(60);
    fields retry = last(until(ID_RETRY, "flaky"));
    EXPECT_EQ(retry["SKEDO_TRY"], "2");
    EXPECT_EQ(retry["SKEDO_RESULT"], "retry");
    EXPECT_EQ(retry["SKEDO_DUE"], "2030-01-07T10:02:00Z");
    clock.pass(5 * 60);
    fields second = last(until(ID_START, "flaky"));
    EXPECT_EQ(second["SKEDO_TRY"], "2");
    EXPECT_EQ(second["SKEDO_DUE"], "2030-01-07T10:02:00Z");
}

// A paused event's minute is skipped; a minute that passes while the agent
// is stopped is missed.
TEST_F(Journal, SkippedAndMissedOccurrences) {
    add("paused", "/bin/true", "");  // every minute
    ASSERT_EQ(run_skedo(home, {"pause", "paused", "--until", "2030-02-01 00:00"}).status, 0);
    add("later", "/bin/true", "Hour: 10\nMin: 5\n");
    clock.pass(45);
    fields skipped = last(until(ID_SKIPPED, "paused"));
    EXPECT_EQ(skipped["SKEDO_RESULT"], "skipped");
    EXPECT_EQ(skipped["SKEDO_DUE"], "2030-01-07T10:01:00Z");
    EXPECT_EQ(skipped["PRIORITY"], "6");
    agent.stop();
    clock.set(utc(2030, 1, 7, 10, 9));
    ASSERT_TRUE(agent.start({"/JOURNAL=YES"}, {clock.env(), "SKEDO_JOURNAL_SOCKET=" + journal.path}));
    fields missed = last(until(ID_MISSED, "later"));
    EXPECT_EQ(missed["SKEDO_RESULT"], "missed");
    EXPECT_EQ(missed["SKEDO_DUE"], "2030-01-07T10:05:00Z");
}

}  // namespace
