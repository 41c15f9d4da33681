// The real agent's start and request loop: its command line, the single
// running agent, stale sockets, the length check and dispatch over the real
// socket, and clients that misbehave.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "common/os2svc.h"
#include "support/agent_process.h"
#include "support/agent_test.h"

namespace {

const char* const USAGE = "Usage: skedoba [/DB=name] [/LOG=name] [/CLOCK=STANDARD|LOCAL] [/JOBS=n]\n";

// RP_ERROR with code 0: type 257, length 8 + text length, code, text, NUL, pad.
bytes error_reply(const std::string& text) {
    // The length on the wire counts the pad byte, but the bytes built here stop before it. "Event
    // not found." has 16 characters, so the length field says 24 while 23 bytes are returned,
    // matching a reply passed through without_pad.
    std::size_t length = 8 + text.size();
    bytes reply(length - 1, 0);  // all but the pad byte
    // Numbers go low byte first: 257 is 0x0101, hence 1 and 1. The code in bytes 4 and 5 and the
    // NUL after the text are left as the zeros the vector was filled with.
    reply[0] = 1;
    reply[1] = 1;
    reply[2] = uint8_t(length);
    reply[3] = uint8_t(length >> 8);
    std::copy(text.begin(), text.end(), reply.begin() + 6);
    return reply;
}

// The reply minus its pad byte, whose value means nothing.
bytes without_pad(bytes reply) {
    // pop_back on an empty vector is undefined, so an empty reply stays empty and simply fails the
    // comparison.
    if (!reply.empty()) reply.pop_back();
    return reply;
}

bool empty_dir(const std::string& path) { return std::filesystem::is_empty(path); }

TEST(AgentCommandLine, AnythingButTheOptionsPrintsUsageAndTouchesNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"/X"},
        {"/DB=a", "/X"},
        {"/LOG=a", "/db=b", "extra"},
        {"/D"},
        {"DB=x"},
        {"/CLOCK=SUMMER"},
        {"/CLOCK="},
        {"/clock=local", "/CLOCK=LOCALE"},
        {"/JOBS=0"},
        {"/JOBS=65"},
        {"/jobs=4", "/JOBS=x"},
        {"/JOBS="},
        {"/JOBS=-1"},
        {"/JOBS=4x"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        agent_home home;
        agent_process agent(home);
        agent.spawn(arguments);
        EXPECT_EQ(agent.wait_exit(), 0);
        EXPECT_EQ(agent.stderr_text(), USAGE);
        EXPECT_EQ(agent.stdout_text(), "");
        EXPECT_TRUE(empty_dir(home.data_dir()));
        EXPECT_TRUE(empty_dir(home.run_dir()));
    }
}

TEST(AgentCommandLine, OptionsInAnyCaseNameTheFilesAndTheLastOneWins) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({"/db=first.db", "/Log=first.log", "/DB=second.db", "/lOg=agent.log"}));
    const std::string log_path = home.root + "/agent.log";  // relative to the agent's directory
    // The start lines follow the socket.
    EXPECT_TRUE(
        wait_until([&] { return read_text_file(log_path).find("SKEDOBA starts.") != std::string::npos; }));
    agent.stop();
    std::string log = read_text_file(log_path);
    EXPECT_NE(log.find("SKEDOBA starts."), std::string::npos);
    // No such database exists, so the name shows up in the agent's note that it can't access it.
    EXPECT_NE(log.find("\"second.db\""), std::string::npos) << log;
    EXPECT_EQ(log.find("first.db"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.root + "/first.log"));
    EXPECT_EQ(home.log(), "");
}

// With no database the agent notes it, writes its start lines and serves.
TEST(AgentStart, WithoutADatabaseStartsEmptyAndLogsItsStart) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(agent_request(home, agent_name_message(4, "")), (bytes{0, 1, 4, 0}));
    agent.stop();
    const std::string stamp = "\\d\\d-[A-Z][a-z][a-z]-\\d{4} \\d\\d:\\d\\d:\\d\\d: ";
    // Four backslashes in the source match one in the log. Lines end in CR LF, and the empty lines
    // around the start text carry a stamp too.
    std::regex start_lines(
        stamp + "skedo\\(0\\): db_read\\(\\) can't access database \"\\\\SKEDO\\\\SKEDO\\.DB\"\r\n" + stamp +
        "\r\n" + stamp + "-{17}\r\n" + stamp + "SKEDOBA starts\\.\r\n" + stamp + "\r\n");
    EXPECT_TRUE(std::regex_search(home.log(), start_lines)) << home.log();
    EXPECT_EQ(agent.stderr_text(), "");
}

// A TZ the C library does not know is UTC to it: the agent says so at its
// start, in the log and on standard error, and serves on.
TEST(AgentStart, UnknownTimeZoneIsSaidAtStart) {
    for (const char* tz : {"garbage", "Nowhere/City", ":/etc/passwd", "UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(tz);
        const bool known = std::string(tz).find_first_of("0123456789") != std::string::npos;
        agent_home home;
        agent_process agent(home);
        ASSERT_TRUE(agent.start({}, {std::string("TZ=") + tz}));
        const std::string said =
            std::string("TZ \"") + tz + "\" is no time zone this system knows: times are UTC.";
        EXPECT_TRUE(wait_until([&] { return known || home.log().find(said) != std::string::npos; }))
            << home.log();
        agent.stop();
        EXPECT_EQ(agent.stderr_text(), known ? "" : "skedoba: " + said + "\n");
        EXPECT_EQ(home.log().find(said) != std::string::npos, !known);
    }
}

TEST(AgentStart, SecondAgentIsRefusedAndTheFirstKeepsServing) {
    agent_home home;
    agent_process first(home), second(home);
    ASSERT_TRUE(first.start());
    second.spawn();
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.stderr_text(),
              "skedoba: Database \"\\SKEDO\\SKEDO.DB\": another agent already serves this database.\n");
    EXPECT_TRUE(first.running());
    EXPECT_EQ(agent_request(home, agent_name_message(4, "")), (bytes{0, 1, 4, 0}));
    // Another database with the same run directory: the sockets are taken.
    agent_process third(home);
    third.spawn({"/DB=" + home.root + "/other.db"});
    EXPECT_EQ(third.wait_exit(), 1);
    EXPECT_EQ(third.stderr_text(),
              "skedoba: Another agent already serves this run directory; give this one its own "
              "XDG_RUNTIME_DIR.\n");
    EXPECT_NE(home.log().find("skedo(1): Another agent already serves this run directory"), std::string::npos)
        << home.log();
}

TEST(AgentStart, KilledAgentLeavesAStaleSocketThatTheNextOneReplaces) {
    agent_home home;
    {
        agent_process killed(home);
        ASSERT_TRUE(killed.start());
        killed.kill();
    }
    struct stat status;
    // Proves that the killed agent left its socket behind; without it the next start would show
    // nothing about replacement.
    ASSERT_EQ(lstat(home.socket_path().c_str(), &status), 0);
    agent_process next(home);
    ASSERT_TRUE(next.start());
    EXPECT_EQ(agent_request(home, agent_name_message(4, "")), (bytes{0, 1, 4, 0}));
}

TEST(AgentStart, RunDirectoryOthersCanEnterIsRefused) {
    agent_home home;
    mkdir((home.run_dir() + "/skedo").c_str(), 0755);
    // mkdir's mode is reduced by the umask, which could leave the directory private; chmod sets
    // 0755 exactly.
    chmod((home.run_dir() + "/skedo").c_str(), 0755);
    agent_process agent(home);
    agent.spawn();
    EXPECT_EQ(agent.wait_exit(), 1);
    EXPECT_NE(agent.stderr_text().find("Can't create event semaphore(202)"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.run_dir() + "/skedo/pipe"));
}

class AgentRequests : public agent_test {};

TEST_F(AgentRequests, LengthIsCheckedAgainstTheBytesReceivedBeforeDispatch) {
    bytes twelve_bytes_saying_ten = agent_message(9, bytes(8, 'x'));
    twelve_bytes_saying_ten[2] = 10;
    bytes oversized = agent_message(9, bytes(509, 'x'));  // 513 bytes, read as 512
    bytes full = agent_message(9, bytes(508, 'x'));       // exactly 512
    struct {
        const char* name;
        bytes request;
        std::string text;
    } cases[] = {
        {"length 10, 12 bytes", twelve_bytes_saying_ten, "Request length mismatch."},
        {"fewer than 4 bytes", bytes{4, 0, 3}, "Request length mismatch."},
        {"one byte", bytes{4}, "Request length mismatch."},
        {"513 bytes", oversized, "Request length mismatch."},
        {"512 bytes, unknown type", full, "Invalid request."},
        {"type 5", agent_name_message(5, "x"), "Invalid request."},
        {"type 256", agent_name_message(256, "x"), "Invalid request."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes reply = agent_request(home, c.request);
        ASSERT_EQ(reply.size(), 8 + c.text.size());
        EXPECT_EQ(without_pad(reply), error_reply(c.text));
    }
}

TEST_F(AgentRequests, RequestsOfEveryTypeAreDispatchedToTheirHandlers) {
    EXPECT_EQ(without_pad(agent_request(home, agent_name_message(3, "none"))),
              error_reply("Event not found."));
    EXPECT_EQ(without_pad(agent_request(home, agent_name_message(2, "none"))), error_reply("No such event."));
    EXPECT_EQ(agent_request(home, agent_name_message(4, "")), (bytes{0, 1, 4, 0}));
}

// A client gone before its reply is no fault of the agent's: nothing is
// logged, and the next is served.
TEST_F(AgentRequests, ClientThatCannotTakeItsReplyLeavesNoLineAndTheNextIsServed) {
    int fd = agent_connect(home);
    ASSERT_GE(fd, 0);
    shutdown(fd, SHUT_RD);  // gone for replies before the agent answers
    bytes request = agent_name_message(4, "");
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    // Its reply has been written (or not) once the agent has served it.
    ASSERT_TRUE(clock.settle(2));
    EXPECT_EQ(agent_request(home, request), (bytes{0, 1, 4, 0}));
    close(fd);
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(home.log().find("Pipe write failed"), std::string::npos) << home.log();
}

TEST_F(AgentRequests, SilentAndVanishingClientsAreCutOffAndTheNextIsServed) {
    int vanishing = agent_connect(home);
    ASSERT_GE(vanishing, 0);
    close(vanishing);
    int silent = agent_connect(home);
    ASSERT_GE(silent, 0);
    // Answered beside the silent one, which is cut off once its bounded read gives up.
    EXPECT_EQ(agent_request(home, agent_name_message(4, ""), PIPE_READ_TIMEOUT_MS / 2), (bytes{0, 1, 4, 0}));
    EXPECT_TRUE(
        wait_until([&] { return home.log().find("Pipe read failed (110)") != std::string::npos; }, 15000));
    close(silent);
    std::string log = home.log();
    EXPECT_NE(log.find("skedo(1): Pipe read failed (32)"), std::string::npos) << log;
    EXPECT_NE(log.find("skedo(1): Pipe read failed (110)"), std::string::npos) << log;
}

// A client that cannot be accepted (no descriptor left) is noted, the agent
// waits a moment and takes the clients again; it never ends for it.
TEST(AgentLoop, FailureToAcceptAClientIsNotedAndWaitedOut) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=accept:1:EMFILE"}));
    EXPECT_EQ(agent_request(home, agent_name_message(4, "")), (bytes{0, 1, 4, 0}));
    EXPECT_TRUE(agent.running());
    EXPECT_NE(home.log().find("skedo(1): DosConnectNmPipe failed (24)"), std::string::npos) << home.log();
}

}  // namespace
