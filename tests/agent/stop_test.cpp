// Stopping the real agent with a signal: SIGTERM, SIGINT, SIGHUP and the
// others whose default would end it end it in order (the running programs'
// groups are stopped too, each run recorded, a closing line logged, the
// socket removed), and a request in hand is answered first; killed outright,
// it leaves no program behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/run_requests.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"
#include "support/test_start.h"

namespace {

bool gone_or_zombie(int pid) {
    std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

// The sockets the agent holds: its listening ones and the connection it has
// taken, if any.
int open_sockets(int pid) {
    int count = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
         it != std::filesystem::directory_iterator(); ++it) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(it->path(), unreadable).string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

// One agent per signal, each with a job that runs until it is stopped: a
// shell that waits for a child of its own, so the whole group must go. Not
// only the usual three: every signal whose default would end the agent
// where it stands.
TEST(Stop, EachStopSignalEndsTheAgentAndItsRunningProgramInOrder) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGRTMIN + 1};
    constexpr std::size_t COUNT = std::size(signals);
    struct running_agent {
        agent_home home;
        std::unique_ptr<agent_process> agent;
    };
    running_agent agents[COUNT];
    const std::string job = "sh -c \"sleep 600 & echo $! > sleeper.pid; wait\"";
    for (running_agent& a : agents) {
        // Each agent's clock a few seconds before a minute.
        const std::string clock_file = a.home.root + "/clock";
        write_text_file(clock_file,
                        std::to_string(test_start_shift() + 60 - test_now() % 60 - 3 + 60) + "\n");
        a.agent = std::make_unique<agent_process>(a.home);
        ASSERT_TRUE(a.agent->start({}, {"SKEDO_CLOCK_FILE=" + clock_file}));
        ASSERT_EQ(raw::ask(a.home, raw::add("job", job, raw::EVERY_MINUTE)), "OK");
    }
    for (running_agent& a : agents)
        ASSERT_TRUE(wait_until(
            [&] { return read_text_file(a.home.root + "/sleeper.pid").find('\n') != std::string::npos; },
            20000))
            << a.home.log();
    for (std::size_t i = 0; i < COUNT; ++i) {
        running_agent& a = agents[i];
        SCOPED_TRACE(strsignal(signals[i]));
        const int sleeper = std::stoi(read_text_file(a.home.root + "/sleeper.pid"));
        ASSERT_EQ(kill(a.agent->pid, signals[i]), 0);
        EXPECT_EQ(a.agent->wait_exit(), 0) << a.agent->stderr_text();
        std::string log = a.home.log();
        const std::string killed = "Program killed by signal 15\r\n";
        const std::string closing = "SKEDOBA stops on signal " + std::to_string(signals[i]) + ".\r\n";
        ASSERT_NE(log.find(killed), std::string::npos) << log;
        EXPECT_LT(log.find(killed), log.find(closing)) << log;
        EXPECT_EQ(log.substr(log.size() - closing.size()), closing) << log;
        EXPECT_FALSE(std::filesystem::exists(a.home.socket_path()));
        EXPECT_TRUE(wait_until([&] { return gone_or_zombie(sleeper); })) << "the job's own child lives on";
    }
}

// A signal that comes while a client is connected but has not yet sent its
// request: the request is still answered, then the agent ends.
TEST(Stop, RequestInHandIsAnsweredBeforeTheEnd) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    const int idle = open_sockets(agent.pid);
    int fd = agent_connect(home);
    ASSERT_GE(fd, 0);
    // The agent has taken the connection once it holds one more socket.
    ASSERT_TRUE(wait_until([&] { return open_sockets(agent.pid) > idle; }));
    ASSERT_EQ(kill(agent.pid, SIGTERM), 0);
    bytes request = raw::add("late");
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    unsigned char reply[600];
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    close(fd);
    EXPECT_EQ(raw::describe(bytes(reply, reply + (n > 0 ? n : 0))), "OK");
    EXPECT_EQ(agent.wait_exit(), 0);
    EXPECT_NE(read_text_file(home.skedo_dir() + "/skedo.db").find("Event: \"late\""), std::string::npos);
    EXPECT_NE(home.log().find("SKEDOBA stops on signal 15."), std::string::npos) << home.log();
}

// Several programs run when the stop comes: every group is ended, every run
// is recorded as stopped (none is left open for the next start to find), and
// each end is logged before the closing line.
TEST(Stop, AStopWithSeveralProgramsRunningEndsAndRecordsEachOfThem) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/JOBS=3"}));
    const char* const names[] = {"one", "two", "three"};
    for (const char* name : names) {
        const std::string job = std::string("sh -c \"sleep 600 & echo $! > ") + name + ".pid; wait\"";
        ASSERT_EQ(raw::ask(home, raw::add(name, job)), "OK");
        ASSERT_EQ(runs::run_now(home, name), "OK");
    }
    std::vector<int> sleepers;
    for (const char* name : names) {
        const std::string pid_file = home.root + "/" + name + ".pid";
        ASSERT_TRUE(wait_until([&] { return read_text_file(pid_file).find('\n') != std::string::npos; }))
            << home.log();
        sleepers.push_back(std::stoi(read_text_file(pid_file)));
    }
    agent.stop();
    EXPECT_EQ(agent.status, 0);
    const std::string log = home.log();
    std::size_t killed = 0;
    for (std::size_t at = log.find("Program killed by signal 15"); at != std::string::npos;
         at = log.find("Program killed by signal 15", at + 1))
        ++killed;
    EXPECT_EQ(killed, 3u) << log;
    EXPECT_LT(log.rfind("Program killed by signal 15"), log.find("SKEDOBA stops on signal 15.")) << log;
    for (int sleeper : sleepers) EXPECT_TRUE(wait_until([&] { return gone_or_zombie(sleeper); }));
    ASSERT_TRUE(agent.start());
    for (const char* name : names) {
        const std::optional<std::vector<run_record>> runs = runs::history(home, name);
        ASSERT_TRUE(runs.has_value() && runs->size() == 1) << name;
        EXPECT_STREQ(run_result_name((*runs)[0].result), "stopped") << name;
    }
}

// An agent killed outright leaves no program behind: the program itself
// dies with it, and what it started is ended by the next agent, which finds
// the run open and records it as interrupted.
TEST(Stop, ProgramsDieWithAnAgentKilledOutright) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    ASSERT_EQ(raw::ask(home, raw::add("job", "sh -c \"sleep 600 & echo $! > sleeper.pid; wait\"")), "OK");
    ASSERT_EQ(runs::run_now(home, "job"), "OK");
    const std::string pid_file = home.root + "/sleeper.pid";
    ASSERT_TRUE(wait_until([&] { return read_text_file(pid_file).find('\n') != std::string::npos; }));
    const int sleeper = std::stoi(read_text_file(pid_file));
    const std::optional<event_status> running = runs::status(home, "job");
    ASSERT_TRUE(running.has_value() && running->running);
    agent.kill();
    ASSERT_TRUE(agent.start());
    EXPECT_TRUE(wait_until([&] { return gone_or_zombie(sleeper); })) << "the program's child lives on";
    const std::optional<std::vector<run_record>> runs = runs::history(home, "job");
    ASSERT_TRUE(runs.has_value() && runs->size() == 1);
    EXPECT_EQ((*runs)[0].result, RUN_INTERRUPTED);
}

// The process of `command` (its arguments NUL-separated, as in
// /proc/PID/cmdline) that runs as user `uid`, or 0.
int process_of_user(const std::string& command, unsigned uid) {
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc", ignored);
         it != std::filesystem::directory_iterator(); ++it) {
        const std::string dir = it->path().string();
        if (read_text_file(dir + "/cmdline") != command) continue;
        const std::string status = read_text_file(dir + "/status");
        const std::size_t uid_line = status.find("\nUid:\t");
        if (uid_line != std::string::npos && std::stoul(status.substr(uid_line + 6)) == uid)
            return std::stoi(it->path().filename().string());
    }
    return 0;
}

// A program that changes its user keeps going when the agent is killed
// (the kernel clears the parent-death signal then, as at a set-user-ID
// exec). The restarted agent takes its run up as still running: no second
// run beside it, status says it runs, a stop ends it where it may, and its
// end is recorded. Before, the run was marked interrupted and the event
// could run again beside it.
TEST(Stop, AProgramOfAnotherUserThatOutlivesAKillStillRuns) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs the superuser and setpriv to start a program of another user";
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    ASSERT_EQ(raw::ask(home, raw::add("job",
                                      "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
                                      "/bin/sleep 600")),
              "OK");
    ASSERT_EQ(runs::run_now(home, "job"), "OK");
    std::optional<event_status> status;
    ASSERT_TRUE(wait_until([&] {
        status = runs::status(home, "job");
        return status.has_value() && status->running;
    }));
    const time_value since = status->running_since;
    // Killed once the program is the other user's.
    const std::string command(
        "/bin/sleep\0"
        "600\0",
        15);
    int program = 0;
    ASSERT_TRUE(wait_until([&] { return (program = process_of_user(command, 65534)) != 0; }));
    agent.kill();
    ASSERT_TRUE(agent.start());
    EXPECT_NE(home.log().find("The program of \"job\" (process group"), std::string::npos) << home.log();
    status = runs::status(home, "job");
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->running);
    EXPECT_EQ(status->running_since, since);
    EXPECT_EQ(runs::run_now(home, "job"), "error: " + std::string(TEXT_ALREADY_RUNNING));
    EXPECT_EQ(raw::ask(home, agent_name_message(RQ_STOP, "job")), "OK");
    ASSERT_TRUE(wait_until([&] {
        status = runs::status(home, "job");
        return status.has_value() && !status->running;
    })) << home.log();
    const std::optional<std::vector<run_record>> runs = runs::history(home, "job");
    ASSERT_TRUE(runs.has_value() && runs->size() == 1);
    EXPECT_EQ((*runs)[0].result, RUN_STOPPED);
    EXPECT_TRUE((*runs)[0].ended);
    EXPECT_TRUE(wait_until([&] { return gone_or_zombie(program); })) << home.log();
}

}  // namespace
