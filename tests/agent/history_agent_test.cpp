// The real agent with its run history and disabled events: a disabled event
// never runs and stays disabled over a restart, the database changes only in
// the disabled event's block, and a history that is corrupt or cannot be
// opened leaves events running.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/run_requests.h"
#include "protocol/runs.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"
#include "support/test_clock.h"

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
    // The agent's clock a few seconds before a minute, so that one comes soon.
    test_clock clock(home);
    clock.set(clock.now() / 60 * 60 + 60 + 57);
    for (int start = 0; start < 2; ++start) {
        agent_process agent(home);
        ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
        std::optional<event_status> tick = runs::status(home, "tick");
        ASSERT_TRUE(tick.has_value());
        EXPECT_FALSE(tick->enabled);
        EXPECT_EQ(tick->next, TIME_NEVER);
        EXPECT_EQ(raw::chain(home), "tick tock");
        EXPECT_EQ(runs::run_now(home, "tick"), "error: Event is disabled.");
        if (start == 0) {
            // The next minute comes: tock runs, tick does not.
            ASSERT_TRUE(wait_until(
                [&] {
                    std::optional<event_status> tock = runs::status(home, "tock");
                    return tock && tock->has_last && tock->last.ended;
                },
                20000))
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

// ---- Each run's own output ---------------------------------------------------------

// The output of run `id` as the agent serves it, piece by piece; "(error: ...)"
// when it refuses.
std::string output_of(const agent_home& home, const std::string& name, int64_t id) {
    std::string text;
    for (;;) {
        unsigned char m[MESSAGE_SIZE];
        bytes reply = runs::exchange(home, m, request_output(m, name.c_str(), id, int64_t(text.size())));
        if (!runs::to_message(reply, m)) return "(no reply)";
        if (message_type(m) == RP_ERROR) return std::string("(error: ") + reply_text(m) + ")";
        int64_t total = 0;
        bool running = false;
        const unsigned char* data = nullptr;
        const int size = read_output_reply(m, &total, &running, &data);
        if (size <= 0) return text;
        text.append(reinterpret_cast<const char*>(data), std::size_t(size));
    }
}

// The newest run of the event once it has ended.
// The size of the run's output so far, as the agent gives it; -1 when it
// does not answer with one.
int64_t output_size(const agent_home& home, const std::string& name, int64_t id) {
    unsigned char m[MESSAGE_SIZE];
    bytes reply = runs::exchange(home, m, request_output(m, name.c_str(), id, 0));
    if (!runs::to_message(reply, m) || message_type(m) != RP_OUTPUT) return -1;
    int64_t total = 0;
    bool running = false;
    const unsigned char* data = nullptr;
    read_output_reply(m, &total, &running, &data);
    return total;
}

std::optional<run_record> ended_run(const agent_home& home, const std::string& name) {
    std::optional<run_record> last;
    wait_until([&] {
        const std::optional<event_status> st = runs::status(home, name);
        if (!st || !st->has_last || !st->last.ended || st->running) return false;
        last = st->last;
        return true;
    });
    return last;
}

// Runs side by side write their output and status line as one block each,
// in the log and in the history, which keeps it after the log is rotated.
TEST(RunOutput, RunsSideBySideKeepTheirOwnOutputInTheLogAndTheHistory) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/JOBS=3"})) << agent.stderr_text();
    const std::vector<std::string> names = {"x", "y", "z"};
    for (const std::string& name : names) {
        const std::string lines = "for i in 1 2 3; do echo " + name + "$i; sleep 0.1; done";
        ASSERT_EQ(raw::ask(home, raw::add(name, "sh -c \"" + lines + "\"")), "OK");
    }
    for (const std::string& name : names) ASSERT_EQ(runs::run_now(home, name), "OK");
    std::vector<int64_t> ids;
    for (const std::string& name : names) {
        const std::optional<run_record> run = ended_run(home, name);
        ASSERT_TRUE(run.has_value()) << home.log();
        EXPECT_EQ(run->result, RUN_OK);
        ids.push_back(run->id);
    }
    const std::string log = home.log();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        const std::string block = n + "1\n" + n + "2\n" + n + "3\n";
        const std::size_t at = log.find(block);
        ASSERT_NE(at, std::string::npos) << log;
        // The status line follows at once, stamped.
        EXPECT_EQ(log.substr(at + block.size() + 20, 34), ": Program terminated with status 0") << log;
        EXPECT_EQ(output_of(home, n, ids[i]), block);
    }
    ASSERT_EQ(rename((home.skedo_dir() + "/skedo.log").c_str(), (home.skedo_dir() + "/skedo.log.1").c_str()),
              0);
    EXPECT_EQ(output_of(home, "y", ids[1]), "y1\ny2\ny3\n");
}

// Output the log cannot take as text, and programs that treat their output
// oddly: each run keeps what it wrote, and the agent is never held up.
TEST(RunOutput, OddOutputIsKeptAsItCameAndNothingHoldsTheAgent) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/JOBS=2"})) << agent.stderr_text();
    struct odd_case {
        const char* name;
        const char* action;
        std::string output;
        run_result result;
    } cases[] = {
        {"bytes", "printf 'a\\000b\\377c'",
         std::string("a\0b\xff"
                     "c",
                     5),
         RUN_OK},
        {"closes", "sh -c \"exec >&- 2>&-; sleep 1; exit 4\"", "", RUN_STATUS},
        // A child of the program keeps the pipe open: the run ends with the program.
        {"leaves", "sh -c \"sleep 30 & echo done\"", "done\n", RUN_OK},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(raw::ask(home, raw::add(c.name, c.action)), "OK");
        ASSERT_EQ(runs::run_now(home, c.name), "OK");
        const std::optional<run_record> run = ended_run(home, c.name);
        ASSERT_TRUE(run.has_value()) << home.log();
        EXPECT_EQ(run->result, c.result);
        EXPECT_LT(run->end - run->start, 10);
        EXPECT_EQ(output_of(home, c.name, run->id), c.output);
    }

    // A program that writes without end: the agent answers meanwhile, and
    // keeps the first and last 32 KiB with a line that says what it left out.
    ASSERT_EQ(raw::ask(home, raw::add("endless", "yes")), "OK");
    ASSERT_EQ(runs::run_now(home, "endless"), "OK");
    ASSERT_TRUE(wait_until([&] { return runs::status(home, "endless")->running; }));
    const std::optional<std::vector<run_record>> going = runs::history(home, "endless");
    ASSERT_TRUE(going.has_value() && !going->empty());
    // Past what the history keeps, so that the middle is left out.
    ASSERT_TRUE(wait_until([&] { return output_size(home, "endless", going->front().id) > 64 * 1024; }));
    EXPECT_EQ(raw::ask(home, raw::get("endless")), "event endless");
    ASSERT_EQ(runs::named(home, RQ_STOP, "endless"), "OK");
    const std::optional<run_record> run = ended_run(home, "endless");
    ASSERT_TRUE(run.has_value()) << home.log();
    EXPECT_EQ(run->result, RUN_STOPPED);
    const std::string kept = output_of(home, "endless", run->id);
    const std::size_t line = kept.find(" bytes left out]\n");
    ASSERT_NE(line, std::string::npos);
    const std::size_t line_start = kept.rfind('[', line);
    EXPECT_EQ(line_start, 32 * 1024u);
    EXPECT_EQ(kept.size() - (line + 17), 32 * 1024u);
    EXPECT_EQ(kept.substr(0, 6), "y\ny\ny\n");
    EXPECT_GT(std::stoll(kept.substr(line_start + 1)), 0);
    // The log got the same block, not the endless output.
    EXPECT_LT(home.log().size(), 100 * 1024u);
}

// A run that could not start says why, in the log and as its output.
TEST(RunOutput, ARunThatCannotStartSaysWhy) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    ASSERT_EQ(raw::ask(home, raw::add("missing", "/no/such/program")), "OK");
    ASSERT_EQ(runs::run_now(home, "missing"), "OK");
    const std::optional<run_record> run = ended_run(home, "missing");
    ASSERT_TRUE(run.has_value()) << home.log();
    EXPECT_EQ(run->result, RUN_FAILED);
    EXPECT_EQ(output_of(home, "missing", run->id), "DosExecPgm failed: 2 (No such file or directory)\n");
    EXPECT_NE(home.log().find("skedo(1): DosExecPgm failed: 2 (No such file or directory)\r\n"),
              std::string::npos)
        << home.log();
}

// A deleted event's running program runs to its end, and its run stays in
// the history under its name: an event added again by that name finds it.
TEST(RunOutput, ADeletedEventsRunEndsAndStaysInTheHistory) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    const std::string release = home.root + "/release";
    ASSERT_EQ(raw::ask(home, raw::add("going", "sh -c \"echo begun; while [ ! -e " + release +
                                                   " ]; do sleep 0.05; done; echo ended\"")),
              "OK");
    ASSERT_EQ(runs::run_now(home, "going"), "OK");
    ASSERT_TRUE(wait_until([&] { return runs::status(home, "going")->running; }));
    ASSERT_EQ(raw::ask(home, raw::del("going")), "OK");
    write_text_file(release, "");
    ASSERT_TRUE(wait_until([&] {
        return home.log().find("Program terminated with status 0") != std::string::npos;
    })) << home.log();
    ASSERT_EQ(raw::ask(home, raw::add("going", "/bin/true")), "OK");
    const std::optional<std::vector<run_record>> runs = runs::history(home, "going");
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].result, RUN_OK);
    EXPECT_EQ(output_of(home, "going", (*runs)[0].id), "begun\nended\n");
}

}  // namespace
