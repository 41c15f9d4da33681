// Event names that a terminal or a record cannot take as they are: names with
// control characters (ESC, CR, ^A), which the reader and the agent's add note
// and skedo prints escaped at a terminal (a pseudo-terminal here) while a
// pipe or file gets the bytes as they are; and names longer than a record
// holds, cut whole characters at a time and found by the name as written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/run_skedo.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What skedo writes to a terminal: its standard output is a pseudo-terminal
// whose other side the test reads (line feeds come back as CR LF).
std::string at_terminal(const agent_home& home, const std::vector<std::string>& arguments) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no pseudo-terminal>";
    const std::string terminal = ptsname(master);
    pid_t pid = spawn_in_home(home, SKEDO_BIN_DIR "/skedo", arguments, {}, "/dev/null", terminal,
                              home.root + "/terminal-err.txt");
    std::string seen;
    char buffer[512];
    int wait_status = 0;
    bool ended = false;
    for (int rounds = 0; rounds < 500; ++rounds) {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, 20) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) seen.append(buffer, std::size_t(n));
            continue;
        }
        if (ended) break;
        ended = waitpid(pid, &wait_status, WNOHANG) == pid;
    }
    if (!ended) waitpid(pid, &wait_status, 0);
    close(master);
    return seen;
}

TEST(ControlNames, AreNotedAndShownEscapedAtATerminal) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    const std::string name = "red\x1b[31m\rx\x01";
    const std::string shown = "red\\x1b[31m\\x0dx\\x01";

    skedo_result refused = run_skedo(home, {"add"}, "Event: \"" + name + "\"\nHour: 3\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(
        refused.err, "skedo: db_read(), line 1: event name \"" + shown + "\" holds control characters.\n"))
        << refused.err;

    ASSERT_EQ(raw::ask(home, raw::add(name)), "OK");  // a client that does not read the file syntax
    EXPECT_TRUE(contains(home.log(), "rq_add: event name \"" + shown + "\" holds control characters."))
        << home.log();
    EXPECT_EQ(run_skedo(home, {"list"}).out, name + "\n");
    EXPECT_EQ(at_terminal(home, {"list"}), shown + "\r\n");
    const std::string status = at_terminal(home, {"status"});
    EXPECT_TRUE(contains(status, shown + "  ")) << status;
    EXPECT_FALSE(contains(status, "\x1b")) << status;
    const std::string show = at_terminal(home, {"show", name});
    EXPECT_TRUE(contains(show, "Event: \"" + shown + "\"\r\n")) << show;
}

// 71 characters of two bytes each: the reader keeps 49 of them (98 bytes,
// never half a character), and every command finds the event by the name
// the file gives.
TEST(LongNames, AreCutAtACharacterAndFoundByTheNameAsWritten) {
    agent_home home;
    std::string name;
    for (int i = 0; i < 71; ++i) name += "\xc3\xa9";  // e acute
    std::string kept;
    for (int i = 0; i < 49; ++i) kept += "\xc3\xa9";
    std::filesystem::create_directories(home.skedo_dir());
    write_text_file(home.skedo_dir() + "/skedo.db", "SKEDO-DATABASE\nEvent: \"" + name + "\"\nHour: 3\n");
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    EXPECT_TRUE(contains(home.log(), "db_read(), line 2: event name longer than 99 bytes cut."))
        << home.log();
    EXPECT_EQ(run_skedo(home, {"list"}).out, kept + "\n");
    skedo_result shown = run_skedo(home, {"show", name});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')), "Event: \"" + kept + "\"");
    EXPECT_EQ(run_skedo(home, {"disable", name}).status, 0);
    EXPECT_EQ(run_skedo(home, {"delete", name}).status, 0);
    EXPECT_EQ(run_skedo(home, {"list"}).out, "");
}

}  // namespace
