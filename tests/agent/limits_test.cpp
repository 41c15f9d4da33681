// The real agent at the limits of its surroundings: few descriptors, a
// thread that cannot be made, memory that runs out and a log that
// cannot be written. Each ends in order with its reason in the log, or is
// told on standard error, and nothing spins.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "support/agent_process.h"
#include "support/raw_requests.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The agent under a descriptor limit that the shell sets just before it
// becomes the agent, without the descriptors the test itself may have been
// handed.
pid_t spawn_with_descriptors(const agent_home& home, int limit) {
    const std::string script = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " + std::to_string(limit) +
                               " && exec " SKEDO_BIN_DIR "/skedoba";
    return spawn_in_home(home, "/bin/sh", {"-c", script}, {}, "/dev/null", home.root + "/stdout.txt",
                         home.root + "/stderr.txt");
}

int wait_for(pid_t pid, int timeout_ms = 10000) {
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return exit_status_of(status);
}

// Too few to serve safely: the agent stops at once and its log says why; it
// neither closes its own handles nor hangs. With enough it serves.
TEST(Limits, FewDescriptorsStopTheAgentWithItsReasonInTheLog) {
    for (int limit : {5, 6, 8, 10}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        agent_home home;
        EXPECT_EQ(wait_for(spawn_with_descriptors(home, limit)), 1);
        EXPECT_TRUE(contains(home.log(), "Too few file descriptors: ")) << home.log();
        EXPECT_TRUE(contains(home.log(), " the agent needs ")) << home.log();
    }
    agent_home home;
    pid_t pid = spawn_with_descriptors(home, 64);
    EXPECT_EQ(raw::ask(home, raw::add("served")), "OK");
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid), 0);
}

// The agent serves from one loop and needs no thread of its own: with the
// first thread it could make refused, it serves all the same.
TEST(Limits, AgentThatCannotMakeAThreadServesAllTheSame) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=thread:1:EAGAIN"}));
    EXPECT_EQ(raw::ask(home, raw::add("served")), "OK");
    EXPECT_EQ(raw::ask(home, raw::get("served")), "event served");
    agent.stop();
    EXPECT_EQ(agent.status, 0);
    EXPECT_FALSE(contains(home.log(), "thread")) << home.log();
}

// The address space is capped just above what the agent uses, so the next
// rewrite of a large database finds no memory: the end reaches the log.
TEST(Limits, OutOfMemoryStopReachesTheLog) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any cap leaves";
#endif
    agent_home home;
    std::string database = "SKEDO-DATABASE\n\nVersion: 1 0\nPriority: 0 0\n";
    const std::string action(90, 'a');
    for (int i = 0; i < 4000; ++i)
        database += "\nEvent: \"event " + std::to_string(i) + "\"\nAction-type: Run\nAction-spec: \"" +
                    action + "\"\nHour: 3\nMin: 15\n";
    ASSERT_EQ(mkdir(home.skedo_dir().c_str(), 0700), 0);
    write_text_file(home.skedo_dir() + "/skedo.db", database);
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    // Served once, the agent is past its start-up.
    ASSERT_EQ(raw::ask(home, raw::get("event 1")), "event event 1");
    const std::string status = read_text_file("/proc/" + std::to_string(agent.pid) + "/status");
    const long long size_kb = std::stoll(status.substr(status.find("VmSize:") + 7));
    rlimit cap{rlim_t(size_kb + 256) * 1024, RLIM_INFINITY};
    ASSERT_EQ(prlimit(agent.pid, RLIMIT_AS, &cap, nullptr), 0);
    EXPECT_EQ(raw::ask(home, raw::add("one more")), "no reply");
    EXPECT_EQ(agent.wait_exit(), 1);
    const std::string log = home.log();
    const std::string tail = log.substr(log.rfind("SKEDOBA starts."));
    EXPECT_TRUE(contains(tail, "skedo(2): ")) << tail << agent.stderr_text();
    EXPECT_TRUE(contains(agent.stderr_text(), "note_error: condition=2; ")) << agent.stderr_text();
}

// The first log line fails as on a full file system: it appears on standard
// error after a line saying why, and the next lines reach the log again.
TEST(Limits, LineTheLogCannotTakeGoesToStandardErrorWithTheReason) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=write:1:ENOSPC"}));
    agent.stop();
    const std::string err = agent.stderr_text();
    const std::string why = "Log \"\\SKEDO\\SKEDO.LOG\" cannot be written (28): write(";
    ASSERT_TRUE(contains(err, why)) << err;
    EXPECT_TRUE(contains(err, "No space left on device; lines go to standard error.\n")) << err;
    EXPECT_LT(err.find(why), err.find("db_read() can't access database")) << err;
    EXPECT_FALSE(contains(home.log(), "db_read() can't access database")) << home.log();
    EXPECT_TRUE(contains(home.log(), "SKEDOBA starts.")) << home.log();
}

}  // namespace
