// The programs the agent starts: many runs of the agent's own action leave
// no zombie and no descriptor behind, and a program started by the real
// agent sees only descriptors 0, 1 and 2, default signal dispositions and an
// empty signal mask, whatever the agent itself was started with.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/event_loop.h"
#include "agent/log.h"
#include "agent/runs.h"
#include "common/alloc.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"
#include "support/test_start.h"

namespace {

constexpr int runs = 10000;

// When the agent runs this test program as its job (SKEDO_CHILD_REPORT names
// a file), the program writes what it inherited there and ends before any
// test runs: its open descriptors, then its blocked and ignored signals.
const bool reported_as_child = [] {
    const char* path = std::getenv("SKEDO_CHILD_REPORT");
    if (path == nullptr) return false;
    std::string report;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
                report += std::string("fd ") + entry->d_name + "\n";
        closedir(dir);
    }
    std::string status = read_text_file("/proc/self/status");
    for (const char* field : {"SigBlk:", "SigIgn:"}) {
        std::size_t at = status.find(field);
        if (at != std::string::npos) report += status.substr(at, status.find('\n', at) - at + 1);
    }
    write_text_file(path, report);
    _exit(0);
}();

// The open descriptors of a process, but one on the test clock's file, which
// the test build reads for a moment now and then (one closed while they are
// listed is not counted either).
int count_descriptors(const std::string& fd_dir, const std::string& clock_file = "") {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fd_dir)) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!clock_file.empty() && (error || target == clock_file)) continue;
        ++count;
    }
    return count;
}

// The children of every thread of a process, from /proc.
std::string children_of(const std::string& proc) {
    std::string children;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task"))
        children += read_text_file(task.path().string() + "/children");
    return children;
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The agent at rest: its start-up is over (the scheduler's alarm is made),
// no client is connected beside its listening socket, and the log is
// not held. Its descriptors are then the ones it keeps.
bool at_rest(const std::string& proc, const std::string& log_path) {
    const std::string log_file = std::filesystem::weakly_canonical(log_path).string();
    int sockets = 0;
    bool alarm = false;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target == log_file) return false;
        sockets += target.rfind("socket:", 0) == 0;
        alarm = alarm || target == "anon_inode:[timerfd]";
    }
    return alarm && sockets == 1;
}

owned<event> job_running(const std::string& action) {
    event_reset();
    event_name("job");
    event_action(action.c_str());
    return event_make();
}

// Starts the node's program as the scheduler does and turns the agent's loop
// for the running programs until it has ended.
void run_to_end(event_node* node) {
    run_start(node, svc_time_now(), false);
    while (runs_active() > 0) loop_runs_turn(1000);
}

// Programs that exit, that die of a signal and that cannot be started, ten
// thousand runs in all, through the agent's own action code and its log.
TEST(Children, TenThousandRunsLeaveNoZombieAndNoDescriptor) {
    agent_home home;
    // On a memory file system when there is one: the log is written through.
    std::string dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : home.root;
    std::string log = dir + "/skedo-children-" + std::to_string(getpid()) + ".log";
    log_name = log.c_str();
    struct {
        const char* action;
        int runs;  // one run in a hundred of each of the last two
        const char* logged;
    } kinds[] = {
        {"/bin/true", runs - runs / 50, "Program terminated with status 0"},
        {"/bin/sh -c \"kill -9 $$\"", runs / 100, "Program killed by signal 9"},
        {"skedo-no-such-program", runs / 100, "DosExecPgm failed: 2"},
    };
    std::vector<event_node*> nodes;  // each owns its record, as the list's nodes do
    for (const auto& kind : kinds) nodes.push_back(event_node_new("children_test", job_running(kind.action)));
    const int descriptors = count_descriptors("/proc/self/fd");
    // As in the agent, notes (a program that cannot start) go to the log.
    const owned<condition_list> to_log{condition_list_new(0, 1)};
    set_catch_all(to_log.get(), 1, log_error);
    intercept_error(
        [](void* argument) {
            auto& all = *static_cast<std::vector<event_node*>*>(argument);
            for (int i = 0; i < runs; ++i) run_to_end(all[i % 100 == 0 ? 1 : i % 100 == 1 ? 2 : 0]);
        },
        &nodes, to_log.get());
    EXPECT_EQ(count_descriptors("/proc/self/fd"), descriptors);
    EXPECT_EQ(children_of("/proc/self"), "");
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // nobody left to reap
    std::string text = read_text_file(log);
    EXPECT_EQ(count_of(text, "Starting RUN of"), runs);
    for (const auto& kind : kinds) EXPECT_EQ(count_of(text, kind.logged), kind.runs) << kind.logged;
    for (event_node* node : nodes) event_node_free(node);  // with what the runs kept of it
    unlink(log.c_str());
    std::printf("[ children ] %d runs\n", runs);
}

// The real agent, started with signals ignored and blocked as a careless
// parent might leave them, runs two jobs at the next minute of its clock.
TEST(Children, ProgramsOfTheRealAgentInheritOnlyTheStandardHandlesAndDefaultSignals) {
    agent_home home;
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ASSERT_EQ(symlink(self, (home.root + "/child").c_str()), 0);

    struct sigaction ignore {
    }, old_pipe{}, old_hup{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigaction(SIGHUP, &ignore, &old_hup);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    // A database from the start, so that the lock on the file is held at rest
    // as after each change.
    std::filesystem::create_directories(home.skedo_dir());
    write_text_file(home.skedo_dir() + "/skedo.db", "SKEDO-DATABASE\n");
    // The agent's clock a few seconds before a minute.
    const std::string clock_file = home.root + "/clock";
    write_text_file(clock_file, std::to_string(test_start_shift() + 60 - test_now() % 60 - 5 + 60) + "\n");
    agent_process agent(home);
    bool started = agent.start({}, {"SKEDO_CLOCK_FILE=" + clock_file});
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    ASSERT_TRUE(started);

    const std::string proc = "/proc/" + std::to_string(agent.pid);
    const std::string log_path = home.skedo_dir() + "/skedo.log";
    ASSERT_TRUE(wait_until([&] { return at_rest(proc, log_path); }));
    const std::string clock_path = std::filesystem::weakly_canonical(clock_file).string();
    const int descriptors = count_descriptors(proc + "/fd", clock_path);
    // The agent's working directory is its home: short relative names fit
    // the action string.
    ASSERT_EQ(
        raw::ask(home, raw::add("report", "env SKEDO_CHILD_REPORT=report.txt ./child", raw::EVERY_MINUTE)),
        "OK");
    ASSERT_EQ(raw::ask(home, raw::add("yes", "sh -c \"yes | head -1 > yes.txt\"", raw::EVERY_MINUTE)), "OK");
    // Both are due by the minute after the second add.
    ASSERT_TRUE(wait_until([&] { return count_of(home.log(), "Program terminated") >= 2; }, 30000))
        << home.log();

    std::string report = read_text_file(home.root + "/report.txt");
    // No signal is ignored, the C library's reserved 32 and 33 included.
    EXPECT_EQ(report, "fd 0\nfd 1\nfd 2\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_EQ(read_text_file(home.root + "/yes.txt"), "y\n");
    EXPECT_EQ(count_of(home.log(), "Program terminated with status 0"), 2) << home.log();
    EXPECT_EQ(children_of(proc), "");
    // The log is given back just after the last status line.
    EXPECT_TRUE(wait_until([&] { return count_descriptors(proc + "/fd", clock_path) == descriptors; }, 5000))
        << count_descriptors(proc + "/fd", clock_path) << " descriptors, not " << descriptors;
    EXPECT_TRUE(at_rest(proc, log_path));
    agent.kill();
}

}  // namespace
