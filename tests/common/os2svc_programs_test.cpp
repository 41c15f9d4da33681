// Starting programs (arguments, environment, exit status, death by signal,
// start failures, no leaked descriptors, default signals, the program's own
// process group) and thread priorities.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/os2svc.h"
#include "support/agent_process.h"

namespace {

// The argument block: program name, NUL, argument text, NUL, NUL.
std::string block(const std::string& program, const std::string& text) {
    return program + '\0' + text + '\0' + '\0';
}

// A program started as the agent starts one, and not yet reaped.
int start(const std::string& program, const std::string& text, program_child* child,
          const char* environment = nullptr, char* fail_name = nullptr, std::size_t fail_size = 0) {
    const std::string arguments = block(program, text);
    const program_start plan{program.c_str(), arguments.c_str(), environment, nullptr};
    program_launch* launch = nullptr;
    if (int rc = svc_begin_program(plan, &launch, fail_name, fail_size)) return rc;
    return svc_finish_program(launch, child, fail_name, fail_size);
}

// Takes the program's output as it comes until the program has ended, and
// how it ended.
void wait_end(program_child* child, exec_result* result) {
    char discarded[4096];
    while (svc_reap_program(child, result) == EAGAIN) {
        pollfd watched[] = {{child->output, POLLIN, 0}, {child->pidfd, POLLIN, 0}};
        poll(watched, 2, 100);
        std::size_t got = 0;
        if (child->output >= 0 && svc_read_output(child->output, discarded, sizeof discarded, &got) == 0 &&
            got == 0)
            svc_close_output(child);
    }
    svc_close_output(child);
}

// Starts the program and waits for its end.
int run(const std::string& program, const std::string& text, exec_result* result,
        const char* environment = nullptr, char* fail_name = nullptr, std::size_t fail_size = 0) {
    program_child child;
    if (int rc = start(program, text, &child, environment, fail_name, fail_size)) return rc;
    wait_end(&child, result);
    return 0;
}

TEST(Programs, ArgumentTextSplitsLikeTheActionString) {
    struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"/F D:", {"/F", "D:"}},
        {"a  b\tc", {"a", "b", "c"}},
        {"\"two words\" 'and three more'", {"two words", "and three more"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"\" x", {"", "x"}},
        {"a\\\"b c\\\\d e\\f", {"a\"b", "c\\d", "e\\f"}},
        {"\"unclosed quote", {"unclosed quote"}},
    };
    for (const auto& c : cases) EXPECT_EQ(svc_split_arguments(c.text), c.words) << c.text;
}

TEST(Programs, ProgramGetsItsArgumentsAndItsExitStatusComesBack) {
    agent_home home;
    std::string out = home.root + "/out";
    exec_result result{};
    signal(SIGCHLD, SIG_IGN);  // as a careless parent may leave it: the status must survive
    // One word per argument: sh -c takes the word after the script as $0.
    std::string script = "'printf \"%s|\" \"$0\" \"$@\" > " + out + "; exit 3'";
    ASSERT_EQ(run("sh", "-c " + script + " name \"a b\" '' c", &result), 0);
    EXPECT_EQ(result.termination, 0);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(read_text_file(out), "name|a b||c|");
    signal(SIGCHLD, SIG_DFL);
}

TEST(Programs, DeathBySignalIsToldApartFromAnExit) {
    exec_result result{};
    ASSERT_EQ(run("sh", "-c 'kill -9 $$'", &result), 0);
    EXPECT_EQ(result.termination, 9);
    EXPECT_EQ(result.exit_code, -9);
}

TEST(Programs, EnvironmentIsTheCallersOrTheGivenBlock) {
    agent_home home;
    std::string out = home.root + "/env";
    setenv("SKEDO_PROGRAM_TEST", "inherited", 1);
    exec_result result{};
    std::string script = "-c 'printf \"%s,%s\" \"$SKEDO_PROGRAM_TEST\" \"$ONLY\" > " + out + "'";
    ASSERT_EQ(run("/bin/sh", script, &result), 0);
    EXPECT_EQ(read_text_file(out), "inherited,");
    const char given[] = "ONLY=this\0";
    ASSERT_EQ(run("/bin/sh", script, &result, given), 0);
    EXPECT_EQ(read_text_file(out), ",this");
    unsetenv("SKEDO_PROGRAM_TEST");
}

TEST(Programs, StartFailuresAreCodesWithTheProgramsName) {
    agent_home home;
    std::string unreadable = home.root + "/not-executable", garbage = home.root + "/garbage";
    write_text_file(unreadable, "#!/bin/sh\n");
    chmod(unreadable.c_str(), 0600);
    write_text_file(garbage, std::string("\x7f"
                                         "ELF nonsense",
                                         13));
    chmod(garbage.c_str(), 0700);
    struct {
        std::string program;
        int expected;
    } cases[] = {
        {"skedo-no-such-program", ENOENT},
        {home.root + "/missing", ENOENT},
        {unreadable, EACCES},
        {garbage, ENOEXEC},
    };
    for (const auto& c : cases) {
        char fail_name[256] = "";
        exec_result result{};
        EXPECT_EQ(run(c.program, "", &result, nullptr, fail_name, sizeof fail_name), c.expected) << c.program;
        EXPECT_EQ(c.program, fail_name);
    }
}

// Only the standard handles reach the program, whatever the caller has open.
TEST(Programs, NoDescriptorButTheStandardOnesLeaksIntoTheProgram) {
    agent_home home;
    int plain = open((home.root + "/plain").c_str(), O_WRONLY | O_CREAT, 0600);  // no O_CLOEXEC
    ASSERT_GE(plain, 3);
    int ours = -1;
    ASSERT_EQ(dos_open((home.root + "/ours").c_str(), &ours, OPEN_NEW_CREATE, OPEN_ACCESS_WRITE), 0);
    struct {
        int fd;
        int expected_exit;  // 0: open in the program, 1: not
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {plain, 1}, {ours, 1}};
    for (const auto& c : cases) {
        exec_result result{};
        std::string test = "-c '[ -e /proc/self/fd/" + std::to_string(c.fd) + " ]'";
        ASSERT_EQ(run("sh", test, &result), 0);
        EXPECT_EQ(result.exit_code, c.expected_exit) << "fd " << c.fd;
    }
    close(plain);
    dos_close(ours);
}

// The state of one signal as the kernel keeps it, past the C library, which
// refuses its own reserved signals.
struct raw_action {
    unsigned char bytes[64];
};

raw_action set_raw_action(int sig, void (*handler)(int)) {
    raw_action wanted{}, old{};
    std::memcpy(wanted.bytes, &handler, sizeof handler);
    syscall(SYS_rt_sigaction, sig, wanted.bytes, old.bytes, 8);
    return old;
}

// What a careless parent hands down (signals ignored, 32 and 33 among them,
// others blocked) never reaches the program, which also leads a process
// group of its own.
TEST(Programs, ProgramStartsWithDefaultSignalsInAGroupOfItsOwn) {
    agent_home home;
    std::string out = home.root + "/signals";
    const int ignored[] = {SIGHUP, SIGINT, SIGUSR1, SIGTERM, 32, 33};
    raw_action saved[std::size(ignored)];
    for (std::size_t i = 0; i < std::size(ignored); ++i) saved[i] = set_raw_action(ignored[i], SIG_IGN);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    exec_result result{};
    // The shell reports itself, with builtins only (it blocks signals while it
    // starts a child): its pid, its group (field 5 of its stat) and its
    // signal masks.
    std::string script =
        "-c 'exec > " + out +
        "; read -r line < /proc/$$/stat; set -- ${line#*) }; "
        "echo $$ $3; while read -r key value; do case $key in Sig???:) echo $key $value;; esac; "
        "done < /proc/$$/status'";
    int rc = run("sh", script, &result);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    for (std::size_t i = 0; i < std::size(ignored); ++i)
        syscall(SYS_rt_sigaction, ignored[i], saved[i].bytes, nullptr, 8);
    ASSERT_EQ(rc, 0);
    std::string report = read_text_file(out);
    std::size_t blank = report.find(' ');
    ASSERT_NE(blank, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, blank), report.substr(blank + 1, report.find('\n') - blank - 1)) << report;
    EXPECT_NE(report.find("SigIgn: 0000000000000000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("SigBlk: 0000000000000000\n"), std::string::npos) << report;
}

// A program's group is reachable while it runs: the signal ends the program
// and the child it started, and nothing is signalled once it has been reaped.
TEST(Programs, SignalToTheRunningProgramReachesItsWholeGroup) {
    agent_home home;
    std::string pid_file = home.root + "/child.pid";
    exec_result result{};
    program_child child;
    ASSERT_EQ(start("sh", "-c 'sleep 60 & echo $! > " + pid_file + "; wait'", &child), 0);
    ASSERT_TRUE(wait_until([&] { return read_text_file(pid_file).find('\n') != std::string::npos; }));
    const int sleeper = std::stoi(read_text_file(pid_file));
    EXPECT_EQ(getpgid(sleeper), child.pid);
    EXPECT_EQ(svc_signal_program(child, SIGTERM), 0);
    wait_end(&child, &result);
    EXPECT_EQ(result.termination, SIGTERM);
    // The orphaned sleeper is gone, or a zombie waiting for its new parent.
    const std::string proc = "/proc/" + std::to_string(sleeper) + "/stat";
    EXPECT_TRUE(wait_until([&] {
        std::string stat = read_text_file(proc);
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    })) << read_text_file(proc);
    EXPECT_NE(svc_signal_program(child, SIGTERM), 0);
}

TEST(Programs, InjectedSpawnFailure) {
    svc_fail_nth(SVC_SPAWN, 1, EAGAIN);
    exec_result result{};
    EXPECT_EQ(run("true", "", &result), EAGAIN);
    EXPECT_EQ(run("true", "", &result), 0);
}

// Priorities change the calling thread only; each case runs on its own thread.
struct observed {
    int policy;
    int nice;
    int rt_priority;
};

observed observe() {
    int policy;
    sched_param param;
    pthread_getschedparam(pthread_self(), &policy, &param);
    return {policy, getpriority(PRIO_PROCESS, gettid()), param.sched_priority};
}

// Brings the thread to the lowest level of the class, then up by `value`,
// as the scheduler does.
int set_level(int priority_class, int value) {
    dos_set_prty(PRTYS_THREAD, priority_class, -31, 0);
    return dos_set_prty(PRTYS_THREAD, priority_class, value, 0);
}

template <typename Body>
void on_own_thread(Body body) {
    std::thread(body).join();
}

TEST(Priorities, ClassesMapOntoPoliciesNiceValuesAndRealTimePriorities) {
    on_own_thread([] {
        ASSERT_EQ(set_level(2, 0), 0);
        EXPECT_EQ(observe().policy, SCHED_OTHER);
        EXPECT_EQ(observe().nice, 0);
        ASSERT_EQ(set_level(1, 4), 0);
        EXPECT_EQ(observe().policy, SCHED_IDLE);
        ASSERT_EQ(set_level(2, 0), 0) << "leaving the idle class";
        EXPECT_EQ(observe().policy, SCHED_OTHER);
    });
    // What needs privilege either works exactly or fails leaving all as it was.
    struct {
        int priority_class, value;
        observed expected;
    } privileged[] = {
        {2, 5, {SCHED_OTHER, -3, 0}}, {2, 31, {SCHED_OTHER, -20, 0}}, {3, 0, {SCHED_RR, 0, 1}},
        {3, 10, {SCHED_RR, 0, 32}},   {3, 31, {SCHED_RR, 0, 99}},
    };
    for (const auto& c : privileged) {
        on_own_thread([&] {
            SCOPED_TRACE(std::to_string(c.priority_class) + "/" + std::to_string(c.value));
            observed before = observe();
            if (set_level(c.priority_class, c.value) == 0) {
                observed after = observe();
                EXPECT_EQ(after.policy, c.expected.policy);
                if (c.expected.policy == SCHED_OTHER) {
                    EXPECT_EQ(after.nice, c.expected.nice);
                }
                EXPECT_EQ(after.rt_priority, c.expected.rt_priority);
            } else {
                observed after = observe();
                EXPECT_EQ(after.policy, before.policy);
                EXPECT_EQ(after.nice, before.nice);
            }
        });
    }
}

// Class 0 keeps the class: after a time-critical action the agent's own
// setting (0, 0) leaves the thread time-critical at level 0.
TEST(Priorities, ClassZeroKeepsTheClassAndProgramsInheritThePriority) {
    on_own_thread([] {
        if (set_level(3, 10) != 0) GTEST_SKIP() << "no real-time privilege";
        ASSERT_EQ(set_level(0, 0), 0);
        EXPECT_EQ(observe().policy, SCHED_RR);
        EXPECT_EQ(observe().rt_priority, 1);
        ASSERT_EQ(set_level(2, 0), 0);
    });
    on_own_thread([] {
        if (set_level(2, 10) != 0) GTEST_SKIP() << "no privilege for a negative nice value";
        exec_result result{};
        // The program reports its own nice value (field 19 of its stat) + 20.
        ASSERT_EQ(run("sh", "-c 'read -r line < /proc/self/stat; set -- ${line#*) }; exit $(( ${17} + 20 ))'",
                      &result),
                  0);
        EXPECT_EQ(result.exit_code, -(10 * 20 / 31) + 20);
    });
}

TEST(Priorities, InvalidRequestsChangeNothing) {
    on_own_thread([] {
        observed before = observe();
        EXPECT_EQ(dos_set_prty(1, 2, 0, 0), EINVAL);  // scope: process
        EXPECT_EQ(dos_set_prty(PRTYS_THREAD, 4, 0, 0), EINVAL);
        EXPECT_EQ(dos_set_prty(PRTYS_THREAD, 2, 32, 0), EINVAL);
        EXPECT_EQ(dos_set_prty(PRTYS_THREAD, 2, 0, 999), ESRCH);
        EXPECT_EQ(observe().policy, before.policy);
        EXPECT_EQ(observe().nice, before.nice);
    });
}

}  // namespace
