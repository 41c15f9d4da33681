// A full disk, made by the test builds' fault injection, through the real
// agent and skedo: a change the database cannot take is refused with its
// reason while the file stays whole and the agent serves on, and a run the
// history cannot record ends skedo run --wait with a message instead of a
// wait without end.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_skedo.h"
#include "support/agent_process.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The rename that puts the second rewrite in place finds no room for the
// new directory entry, as on a full file system (a write or flush failing
// takes the same way: the old file stays).
TEST(FullDisk, ChangeIsRefusedAndTheAgentServesOn) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=rename:2:ENOSPC"}));
    ASSERT_EQ(run_skedo(home, {"add"}, "Event: one\nHour: 3\n").status, 0);
    const std::string before = read_text_file(home.skedo_dir() + "/skedo.db");
    skedo_result refused = run_skedo(home, {"add"}, "Event: two\nHour: 3\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "skedo: Error 0: No space left on the device: the change was not stored.\n");
    EXPECT_EQ(read_text_file(home.skedo_dir() + "/skedo.db"), before);
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(run_skedo(home, {"list"}).out, "one\n");
    ASSERT_EQ(run_skedo(home, {"add"}, "Event: three\nHour: 3\n").status, 0);
    EXPECT_EQ(run_skedo(home, {"list"}).out, "one\nthree\n");
    EXPECT_TRUE(contains(home.log(), "db_write() failed (28): ")) << home.log();
}

TEST(FullDisk, RunTheHistoryCannotRecordEndsTheWaitWithAMessage) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=histwrite:1:ENOSPC"}));
    ASSERT_EQ(run_skedo(home, {"add"}, "Event: job\nAction-spec: true\nHour: 3\n").status, 0);
    skedo_result waited = run_skedo(home, {"run", "--wait", "job"});
    EXPECT_EQ(waited.status, 1);
    EXPECT_EQ(waited.err,
              "skedo: the run history could not record the run of \"job\", so how it ends is not known (see "
              "the agent's log)\n");
    EXPECT_TRUE(wait_until([&] { return contains(home.log(), "run of \"job\" not recorded"); }))
        << home.log();
    EXPECT_TRUE(agent.running());
}

// The end of a run that the history could not take is kept and written with
// the next run: before, the row stayed "running", the next start marked it
// interrupted though it had ended ok, and status showed no last run.
TEST(FullDisk, AnEndTheHistoryCouldNotTakeIsWrittenLater) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=histwrite:2:EIO"}));
    ASSERT_EQ(run_skedo(home, {"add"}, "Event: job\nAction-spec: true\nHour: 3\n").status, 0);
    ASSERT_EQ(run_skedo(home, {"run", "job"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return contains(home.log(), "end of a run not recorded"); })) << home.log();
    ASSERT_EQ(run_skedo(home, {"run", "job"}).status, 0);
    auto ok_rows = [&] {
        const std::string history = run_skedo(home, {"history", "job"}).out;
        int rows = 0;
        for (std::size_t at = history.find(" ok"); at != std::string::npos; at = history.find(" ok", at + 1))
            ++rows;
        return rows;
    };
    ASSERT_TRUE(wait_until([&] { return ok_rows() == 2; })) << run_skedo(home, {"history", "job"}).out;
    agent.stop();
    ASSERT_TRUE(agent.start());
    const std::string history = run_skedo(home, {"history", "job"}).out;
    EXPECT_EQ(history.find("interrupted"), std::string::npos) << history;
    EXPECT_EQ(ok_rows(), 2) << history;
}

}  // namespace
