// The real agent with its run history and disabled events: a disabled event
// never runs and stays disabled over a restart, the database changes only in
// the disabled event's block, and a history that is corrupt or cannot be
// opened leaves events running.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "agent/run_requests.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"

namespace {

const char* const header = "SKEDO-DATABASE\nVersion: 1 0\nPriority: 0 0\n";
const char* const DB_BLOCK = "\n# ---------------\n\n";

// The named event's block in a database text, with the separator before it.
std::string block_of(const std::string& file, const std::string& name) {
    const std::size_t start = file.rfind(DB_BLOCK, file.find("Event: \"" + name + "\""));
    const std::size_t end = file.find(DB_BLOCK, start + 1);
    return file.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string every_minute(const std::string& name, const std::string& action, bool disabled) {
    return "Event: " + name + "\nPriority: -1 -1\nAction-spec: \"" + action + "\"\n" +
           (disabled ? "Disabled: yes\n" : "");
}

// A disabled event is kept and listed but never runs, also after a restart;
// its neighbour, due at the same minutes, runs.
TEST(DisabledEvents, NeverRunAndStayDisabledOverARestart) {
    agent_home home;
    const std::string marker = home.root + "/tick-ran";
    std::filesystem::create_directories(home.skedo_dir());
    write_text_file(home.skedo_dir() + "/skedo.db", std::string(header) +
                                                        every_minute("tick", "touch " + marker, true) +
                                                        every_minute("tock", "/bin/true", false));
    for (int start = 0; start < 2; ++start) {
        agent_process agent(home);
        ASSERT_TRUE(agent.start()) << agent.stderr_text();
        std::optional<event_status> tick = runs::status(home, "tick");
        ASSERT_TRUE(tick.has_value());
        EXPECT_FALSE(tick->enabled);
        EXPECT_EQ(tick->next, TIME_NEVER);
        EXPECT_EQ(raw::chain(home), "tick tock");
        EXPECT_EQ(runs::run_now(home, "tick"), "error: Event is disabled.");
        if (start == 0) {
            // The next whole minute comes: tock runs, tick does not.
            ASSERT_TRUE(wait_until(
                [&] {
                    std::optional<event_status> tock = runs::status(home, "tock");
                    return tock && tock->has_last && tock->last.ended;
                },
                75000))
                << home.log();
        }
        EXPECT_FALSE(runs::status(home, "tick")->has_last);
        EXPECT_NE(access(marker.c_str(), F_OK), 0);
        agent.stop();
    }
}

// Disabling writes one line into the event's block (which moves to the end,
// as the file is in order of next run); enabling leaves the file as it was.
TEST(DisabledEvents, OnlyTheDisabledBlockChangesInTheDatabase) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    ASSERT_EQ(raw::ask(home, raw::add("early", "/bin/true", 3)), "OK");
    ASSERT_EQ(raw::ask(home, raw::add("late", "/bin/true", 5)), "OK");
    const std::string file = home.skedo_dir() + "/skedo.db";
    const std::string before = read_text_file(file);
    EXPECT_EQ(before.find("Disabled"), std::string::npos);
    ASSERT_EQ(runs::named(home, RQ_DISABLE, "EARLY"), "OK");
    const std::string disabled = read_text_file(file);
    const std::string late_then_early = before.substr(0, before.find(DB_BLOCK)) + block_of(before, "late") +
                                        block_of(before, "early") + "Disabled: yes\n";
    EXPECT_EQ(disabled, late_then_early);
    // A modify through the first five requests keeps the flag.
    ASSERT_EQ(raw::ask(home, raw::modify("early", "early", "/bin/false", 3)), "OK");
    EXPECT_FALSE(runs::status(home, "early")->enabled);
    ASSERT_EQ(raw::ask(home, raw::modify("early", "early", "/bin/true", 3)), "OK");
    ASSERT_EQ(runs::named(home, RQ_ENABLE, "early"), "OK");
    EXPECT_EQ(read_text_file(file), before);
    EXPECT_EQ(runs::named(home, RQ_ENABLE, "nothing"), "error: No such event.");
}

// Runs a by-hand run of "job" (a program that leaves a mark) and waits for the mark.
// Runs the job by hand and waits for its end: a run by hand of an event
// that still runs would be refused.
bool job_runs(const agent_home& home) {
    const std::string marker = home.root + "/job-ran";
    unlink(marker.c_str());
    if (runs::run_now(home, "job") != "OK") return false;
    bool unavailable = false;
    return wait_until([&] { return access(marker.c_str(), F_OK) == 0; }) && wait_until([&] {
               const std::optional<event_status> job = runs::status(home, "job", &unavailable);
               return job.has_value() && !job->running;
           });
}

void add_job(const agent_home& home) {
    ASSERT_EQ(raw::ask(home, raw::add("job", "touch " + home.root + "/job-ran")), "OK");
}

// A second agent on the same files is refused before it touches the history:
// the first one's running run stays running and ends as it should.
TEST(HistoryOwner, ASecondAgentLeavesTheFirstOnesRunAlone) {
    agent_home home;
    agent_process first(home);
    ASSERT_TRUE(first.start()) << first.stderr_text();
    const std::string release = home.root + "/release";
    ASSERT_EQ(
        raw::ask(home, raw::add("long", "sh -c \"while [ ! -e " + release + " ]; do sleep 0.05; done\"")),
        "OK");
    ASSERT_EQ(runs::run_now(home, "long"), "OK");
    auto recorded_running = [&] {
        std::optional<event_status> s = runs::status(home, "long");
        return s && s->has_last && s->last.result == RUN_RUNNING;
    };
    ASSERT_TRUE(wait_until(recorded_running)) << home.log();
    agent_process second(home);
    second.spawn();
    EXPECT_EQ(second.wait_exit(), 1) << second.stderr_text();
    EXPECT_TRUE(recorded_running());
    write_text_file(release, "");
    ASSERT_TRUE(wait_until([&] {
        std::optional<event_status> s = runs::status(home, "long");
        return s && s->has_last && s->last.ended;
    })) << home.log();
    EXPECT_EQ(runs::status(home, "long")->last.result, RUN_OK);
}

TEST(UnusableHistory, CorruptFileIsMovedAsideAndEventsRun) {
    agent_home home;
    std::filesystem::create_directories(home.skedo_dir());
    const std::string path = home.skedo_dir() + "/skedo.db.history";
    std::string garbage(8192, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 131 % 256);
    write_text_file(path, garbage);
    agent_process agent(home);
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    add_job(home);
    ASSERT_TRUE(job_runs(home)) << home.log();
    ASSERT_TRUE(wait_until(
        [&] { return runs::history(home, "job").value_or(std::vector<run_record>{}).size() == 1; }));
    EXPECT_NE(home.log().find("skedo(1): Run history corrupt, moved to \"" + path + ".corrupt-"),
              std::string::npos)
        << home.log();
    int set_aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.skedo_dir()))
        if (entry.path().filename().string().rfind("skedo.db.history.corrupt-", 0) == 0) {
            ++set_aside;
            EXPECT_TRUE(read_text_file(entry.path().string()) == garbage);
        }
    EXPECT_EQ(set_aside, 1);
}

// A history that cannot be opened at all (here its path is a directory, which
// holds even for root; a read-only directory is the same case for others).
TEST(UnusableHistory, HistoryThatCannotBeOpenedLeavesEventsRunning) {
    agent_home home;
    std::filesystem::create_directories(home.skedo_dir() + "/skedo.db.history");
    agent_process agent(home);
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    add_job(home);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(job_runs(home)) << home.log();
    bool unavailable = false;
    std::optional<event_status> job = runs::status(home, "job", &unavailable);
    ASSERT_TRUE(job.has_value());
    EXPECT_TRUE(unavailable);
    EXPECT_FALSE(job->has_last);
    EXPECT_FALSE(runs::history(home, "job").has_value());
    // One line says so, not one per run.
    const std::string log = home.log();
    const std::size_t first = log.find("Run history \"");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Run history \"", first + 1), std::string::npos) << log;
}

// Root writes into directories whatever their mode, so for root the directory
// is made read-only by a read-only bind mount in a mount namespace of the
// agent's own.
TEST(UnusableHistory, ReadOnlyDirectoryLeavesEventsRunning) {
    agent_home home;
    std::filesystem::create_directories(home.skedo_dir());
    write_text_file(
        home.skedo_dir() + "/skedo.db",
        std::string(header) + "Event: job\nAction-spec: \"touch " + home.root + "/job-ran\"\nHour: 3\n");
    chmod(home.skedo_dir().c_str(), 0500);
    agent_process agent(home);
    if (geteuid() == 0) {
        if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare for a read-only mount";
        agent.launcher = {"/usr/bin/unshare",
                          "--mount",
                          "--propagation",
                          "private",
                          "/bin/sh",
                          "-c",
                          "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                          home.skedo_dir()};
    }
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    EXPECT_TRUE(job_runs(home)) << agent.stderr_text();
    agent.stop();
    EXPECT_FALSE(std::filesystem::exists(home.skedo_dir() + "/skedo.db.history"));
    chmod(home.skedo_dir().c_str(), 0700);
}

}  // namespace
