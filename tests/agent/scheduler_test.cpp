// Actions run for real: a program's output lands in the log between the start
// and status lines, failures become notes in the log, an event's priority
// class reaches the program it starts, and the real agent runs a due event in
// its minute and again in the next.
#include "agent/scheduler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/event_loop.h"
#include "agent/log.h"
#include "agent/run_requests.h"
#include "agent/runs.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "protocol/message.h"
#include "protocol/runs.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"
#include "support/temp_file_name.h"
#include "support/tz_pin.h"

namespace {

// A log file in a fresh temporary directory, and the agent's note handler
// installed as at start-up, so that notes become log lines.
class ProgramRun : public testing::Test {
  protected:
    tz_pin zone_{"UTC0"};
    temp_file_name log_{log_name, "skedo.log"};
    const std::string& log_path_ = log_.path;

    static void run_noting(const std::function<void()>& body) {
        static condition_list* notes = [] {
            condition_list* list = condition_list_new(0, 1);
            set_catch_all(list, 1, log_error);
            return list;
        }();
        intercept_error([](void* f) { (*static_cast<const std::function<void()>*>(f))(); },
                        const_cast<std::function<void()>*>(&body), notes);
    }

    // Runs the action of an event made from the given fields.
    static void run_action(const char* action_spec, int16_t type = ACTION_RUN,
                           int16_t priority_class = PRIORITY_NONE, int16_t priority_value = 0) {
        event_reset();
        event_name("job");
        event_action(action_spec);
        event_action_type(type);
        event_priority(priority_class, priority_value);
        event_node* node = event_node_new("run_action", event_make());  // the test's own, not the list's
        run_noting([&] {
            run_start(node, svc_time_now(), false);
            while (runs_active() > 0) loop_runs_turn(1000);
        });
        event_node_free(node);
    }

    // The log's lines without their time stamps; program output has none.
    std::vector<std::string> messages() const {
        std::ifstream in(log_path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 22 && line[2] == '-' && line[20] == ':') line.erase(0, 22);
            lines.push_back(line);
        }
        return lines;
    }
};

using lines = std::vector<std::string>;

TEST_F(ProgramRun, ProgramOutputLandsBetweenStartAndStatus) {
    run_action("/bin/sh -c \"echo out; echo err >&2; exit 3\"");
    EXPECT_EQ(messages(),
              (lines{"Starting RUN of \"/bin/sh\" with args \"-c \"echo out; echo err >&2; exit 3\"\"", "out",
                     "err", "Program terminated with status 3"}));
}

struct logged_case {
    const char* what;
    const char* action_spec;
    int16_t action_type;
    lines expected;
};

TEST_F(ProgramRun, FailuresAndOddActionsAreLogged) {
    const logged_case cases[] = {
        {"a quoted program name, no arguments",
         "\"/bin/true\"",
         ACTION_RUN,
         {"Starting RUN of \"/bin/true\" with args \"\"", "Program terminated with status 0"}},
        {"a program that does not exist",
         "/no/such/program -x",
         ACTION_RUN,
         {"Starting RUN of \"/no/such/program\" with args \"-x\"",
          "skedo(1): DosExecPgm failed: 2 (No such file or directory)"}},
        {"a program killed by a signal",
         "/bin/sh -c \"kill -9 $$\"",
         ACTION_RUN,
         {"Starting RUN of \"/bin/sh\" with args \"-c \"kill -9 $$\"\"", "Program killed by signal 9"}},
        {"no program name", " \t ", ACTION_RUN, {"skedo(1): No program to run for \"job\""}},
        {"an unknown action type", "/bin/true", 7, {"skedo(257): unknown action type in action()"}},
    };
    for (const logged_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log_path_);
        run_action(c.action_spec, c.action_type);
        EXPECT_EQ(messages(), c.expected);
    }
}

// Class 1 is the idle policy (SCHED_IDLE, 5, field 41 of /proc/<pid>/stat),
// set in the program before it starts.
TEST_F(ProgramRun, IdleClassReachesTheProgram) {
    run_action("/bin/sh -c \"cut -d' ' -f41 /proc/self/stat\"", ACTION_RUN, 1, 0);
    const lines got = messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "5");
    EXPECT_EQ(got[2], "Program terminated with status 0");
}

// An idle event must not leave the agent idle: a thread without privileges
// could not leave that class again, and every later event would start late.
TEST_F(ProgramRun, SchedulerKeepsItsOwnClassAfterAnIdleEvent) {
    run_action("/bin/sh -c \"cut -d' ' -f41 /proc/self/stat\"", ACTION_RUN, 1, 0);
    run_action("/bin/sh -c \"cut -d' ' -f41 /proc/self/stat\"");
    const lines got = messages();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1], "5");  // SCHED_IDLE
    EXPECT_EQ(got[4], "0");  // SCHED_OTHER again
}

// The stamp "DD-Mon-YYYY HH:MM" of the minute that begins at `t` (UTC).
std::string minute_stamp(std::time_t t) {
    char text[32];
    std::tm parts;
    gmtime_r(&t, &parts);
    std::strftime(text, sizeof text, "%d-%b-%Y %H:%M", &parts);
    return text;
}

bytes add_every_minute(const char* name, const char* action_spec) {
    event_reset();
    event_name(name);
    event_action(action_spec);
    event_priority(PRIORITY_NONE, 0);
    const owned<event> ev = event_make();
    unsigned char m[MESSAGE_SIZE];
    const int length = request_add(m, ev.get());
    return bytes(m, m + length);
}

// Seconds since 1970 of 10:MM:SS UTC on a day to come.
std::time_t at_ten(int minute, int second) {
    std::tm parts{};
    parts.tm_year = 2030 - 1900;
    parts.tm_mon = 0;
    parts.tm_mday = 7;
    parts.tm_hour = 10;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return timegm(&parts);
}

// The real agent with its wall clock moved through a clock file.
struct shifted_agent {
    agent_home home;
    agent_process agent{home};
    std::string clock_file = home.root + "/clock";
    std::time_t shift = 0;

    // Makes the agent's clock show `agent_time` now.
    void set_clock(std::time_t agent_time) {
        shift = agent_time - std::time(nullptr);
        write_text_file(clock_file, std::to_string(shift) + "\n");
    }
    // Starts the agent with `arguments` on a clock that shows `agent_time`.
    bool start_at(std::time_t agent_time, const std::vector<std::string>& arguments = {}) {
        set_clock(agent_time);
        return agent.start(arguments, {"SKEDO_CLOCK_FILE=" + clock_file});
    }
    std::time_t now() const { return std::time(nullptr) + shift; }
};

// Two events due every minute run one after the other in the order they were
// added, each line stamped within the due minute; a program that cannot start
// is noted and the agent goes on; both run again the next minute.
TEST(Scheduler, DueEventsRunInTheirMinuteAndAgainTheNext) {
    shifted_agent a;
    ASSERT_TRUE(a.start_at(at_ten(0, 50)));
    agent_home& home = a.home;
    const bytes ok = {0x00, 0x01, 0x04, 0x00};
    ASSERT_EQ(agent_request(home, add_every_minute("every", "/bin/sh -c \"echo out; echo err >&2; exit 3\"")),
              ok);
    ASSERT_EQ(agent_request(home, add_every_minute("missing", "/no/such/program")), ok);
    const std::time_t due = at_ten(1, 0);

    auto runs = [&] {
        const std::string log = home.log();
        std::size_t count = 0;
        for (std::size_t at = log.find("DosExecPgm failed"); at != std::string::npos;
             at = log.find("DosExecPgm failed", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(wait_until([&] { return runs() >= 1; }, 20000)) << home.log();
    // On to just before the next minute, without passing over it.
    if (a.now() < at_ten(1, 56)) a.set_clock(at_ten(1, 56));
    ASSERT_TRUE(wait_until([&] { return runs() >= 2; }, 20000)) << home.log();
    a.agent.stop();

    std::vector<std::string> got;
    std::istringstream log(home.log());
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("Starting RUN") == std::string::npos && line.find("skedo(1)") == std::string::npos &&
            line.find("Program terminated") == std::string::npos && line != "out" && line != "err")
            continue;
        got.push_back(line);
    }
    std::vector<std::string> expected;
    for (std::time_t minute : {due, due + 60}) {
        const std::string stamp = minute_stamp(minute) + ":SS: ";
        expected.insert(
            expected.end(),
            {stamp + "Starting RUN of \"/bin/sh\" with args \"-c \"echo out; echo err >&2; exit 3\"\"", "out",
             "err", stamp + "Program terminated with status 3",
             stamp + "Starting RUN of \"/no/such/program\" with args \"\"",
             stamp + "skedo(1): DosExecPgm failed: 2 (No such file or directory)"});
    }
    ASSERT_EQ(got.size(), expected.size()) << home.log();
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::string line = got[i];
        if (line.size() > 20 && line[17] == ':') line.replace(18, 2, "SS");  // any second of the minute
        EXPECT_EQ(line, expected[i]);
    }
}

// An add wakes the sleeping scheduler: an every-minute event added late in a
// minute starts in the first second of the next, not when the scheduler's
// sleep of a minute from its start would have ended.
TEST(Scheduler, AnEventAddedWhileItSleepsStartsOnTime) {
    shifted_agent a;
    ASSERT_TRUE(a.start_at(at_ten(0, 54)));
    agent_home& home = a.home;
    ASSERT_EQ(agent_request(home, add_every_minute("every", "/bin/true")), (bytes{0x00, 0x01, 0x04, 0x00}));
    ASSERT_TRUE(wait_until([&] { return home.log().find("Starting RUN") != std::string::npos; }, 20000));
    a.agent.stop();
    const std::string log = home.log();
    const std::string line = log.substr(log.rfind('\n', log.find("Starting RUN")) + 1, 22);
    EXPECT_EQ(line, minute_stamp(at_ten(1, 0)) + ":00: ") << log;
}

// At most /JOBS= programs at once: with two slots the first two events due
// start and the third waits. A minute that comes while an event still runs
// is skipped (logged and recorded), not run later; the waiting event starts
// when a slot comes free.
TEST(Scheduler, JobsBoundTheProgramsAndAnEventNeverRunsBesideItself) {
    shifted_agent a;
    ASSERT_TRUE(a.start_at(at_ten(0, 57), {"/JOBS=2"}));
    agent_home& home = a.home;
    const bytes ok = {0x00, 0x01, 0x04, 0x00};
    for (const char* name : {"a", "b", "c"}) {
        const std::string action = std::string("sh -c \"touch ") + name + ".started; exec sleep 600\"";
        ASSERT_EQ(agent_request(home, add_every_minute(name, action.c_str())), ok);
    }
    const auto started = [&](const char* name) {
        return std::filesystem::exists(home.root + "/" + name + ".started");
    };
    ASSERT_TRUE(wait_until([&] { return started("a") && started("b"); }, 20000)) << home.log();
    EXPECT_FALSE(started("c"));
    // On to just before the next minute: a and b still run then.
    a.set_clock(at_ten(1, 58));
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(wait_until(
            [&] {
                return home.log().find(std::string("Skipped \"") + name +
                                       "\", due 07-Jan-2030 10:02: still running") != std::string::npos;
            },
            20000))
            << home.log();
    EXPECT_FALSE(started("c"));
    const std::optional<std::vector<run_record>> runs_of_a = runs::history(home, "a");
    ASSERT_TRUE(runs_of_a.has_value() && !runs_of_a->empty());
    EXPECT_EQ(runs_of_a->front().result, RUN_SKIPPED);
    EXPECT_EQ(runs_of_a->front().due, at_ten(2, 0));
    ASSERT_EQ(raw::ask(home, agent_name_message(RQ_STOP, "a")), "OK");
    EXPECT_TRUE(wait_until([&] { return started("c"); })) << home.log();
    a.agent.stop();
    std::size_t starts = 0;
    const std::string log = home.log();
    for (std::size_t at = log.find("Starting RUN"); at != std::string::npos;
         at = log.find("Starting RUN", at + 1))
        ++starts;
    EXPECT_EQ(starts, 3u) << log;
}

// Programs due in the same minute with room for all go to their exec side by
// side: each gets its own environment and directory, one that cannot start is
// logged and recorded under its own start line while the others run, and a
// paused event's skipped minute keeps its log line as its output.
TEST(Scheduler, ProgramsDueTogetherStartSideBySide) {
    shifted_agent a;
    ASSERT_TRUE(a.start_at(at_ten(0, 57), {"/JOBS=4"}));
    agent_home& home = a.home;
    const bytes ok = {0x00, 0x01, 0x04, 0x00};
    ASSERT_EQ(
        agent_request(home, add_every_minute("a", "sh -c \"echo $SKEDO_EVENT $SKEDO_RUN > a.started\"")), ok);
    ASSERT_EQ(agent_request(home, add_every_minute("missing", "/no/such/program -x")), ok);
    ASSERT_EQ(
        agent_request(home, add_every_minute("b", "sh -c \"echo $SKEDO_EVENT $SKEDO_RUN > b.started\"")), ok);
    event_reset();
    event_name("paused");
    event_action("/bin/true");
    event_priority(PRIORITY_NONE, 0);
    event_paused_until(at_ten(30, 0));
    const owned<event> paused = event_make();
    unsigned char m[MESSAGE_SIZE];
    ASSERT_EQ(agent_request(home, bytes(m, m + request_add(m, paused.get()))), ok);
    const auto written = [&](const char* name) {
        std::ifstream in(home.root + "/" + name + ".started");
        std::string line;
        std::getline(in, line);
        return line;
    };
    ASSERT_TRUE(wait_until([&] { return !written("a").empty() && !written("b").empty(); }, 20000))
        << home.log();
    const std::optional<std::vector<run_record>> runs_of_missing = runs::history(home, "missing");
    ASSERT_TRUE(runs_of_missing.has_value() && runs_of_missing->size() == 1u) << home.log();
    EXPECT_EQ(runs_of_missing->front().result, RUN_FAILED);
    const std::optional<std::vector<run_record>> runs_of_a = runs::history(home, "a");
    const std::optional<std::vector<run_record>> runs_of_b = runs::history(home, "b");
    // The skipped minute's row has its log line as its output, though the
    // line went to the log with those of the starts around it.
    const std::optional<std::vector<run_record>> runs_of_paused = runs::history(home, "paused");
    ASSERT_TRUE(runs_of_paused.has_value() && runs_of_paused->size() == 1u) << home.log();
    EXPECT_EQ(runs_of_paused->front().result, RUN_SKIPPED);
    const bytes reply = runs::exchange(home, m, request_output(m, "paused", runs_of_paused->front().id, 0));
    ASSERT_TRUE(runs::to_message(reply, m));
    ASSERT_EQ(message_type(m), RP_OUTPUT) << reply_text(m);
    int64_t total = 0;
    bool running = false;
    const unsigned char* data = nullptr;
    const int size = read_output_reply(m, &total, &running, &data);
    const std::string skipped(reinterpret_cast<const char*>(data), std::size_t(std::max(size, 0)));
    EXPECT_NE(skipped.find("Skipped \"paused\", due 07-Jan-2030 10:01: paused until 2030-01-07 10:30\r\n"),
              std::string::npos)
        << "output: \"" << skipped << "\"\nlog:\n"
        << home.log();
    a.agent.stop();
    ASSERT_TRUE(runs_of_a.has_value() && !runs_of_a->empty() && runs_of_b.has_value() && !runs_of_b->empty());
    EXPECT_EQ(written("a"), "a " + std::to_string(runs_of_a->front().id));
    EXPECT_EQ(written("b"), "b " + std::to_string(runs_of_b->front().id));
    const std::string log = home.log();
    const std::size_t start_a =
        log.find("Starting RUN of \"sh\" with args \"-c \"echo $SKEDO_EVENT $SKEDO_RUN > a");
    const std::size_t start_missing = log.find("Starting RUN of \"/no/such/program\" with args \"-x\"\r\n");
    const std::size_t start_b =
        log.find("Starting RUN of \"sh\" with args \"-c \"echo $SKEDO_EVENT $SKEDO_RUN > b");
    ASSERT_NE(start_missing, std::string::npos) << log;
    EXPECT_LT(start_a, start_missing) << log;
    EXPECT_LT(start_missing, start_b) << log;
    const std::size_t next_line = log.find('\n', start_missing) + 1;
    EXPECT_EQ(log.substr(next_line + 22, 59), "skedo(1): DosExecPgm failed: 2 (No such file or directory)\r")
        << log;
}

}  // namespace
