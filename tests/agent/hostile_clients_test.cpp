// The real agent against clients and surroundings that misbehave: requests
// for events that its file or its replies cannot hold, clients that stall,
// dribble or vanish, a standard error nobody reads, clients of another user,
// run directories that are not private, and running out of descriptors.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/os2svc.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono;
using raw::operator+;

std::vector<std::pair<int, int>> single_years(int count) {
    std::vector<std::pair<int, int>> years;
    for (int i = 0; i < count; ++i) years.push_back({2000 + 2 * i, 2000 + 2 * i});
    return years;
}

bytes packed_with_years(const std::string& name, int ranges) {
    return raw::text_element(TAG_NAME, name) + raw::year_elements(single_years(ranges)) + bytes{TAG_END, 0};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every event the agent acknowledges must fit in the RP_EVENT of a get and
// come back from its file unchanged; what cannot is refused before anything
// changes. (Unrefused, the first two ended the agent at the next get, and the
// last two came back different after a restart.)
TEST(HostileRequests, EventsTheFileOrAReplyCannotHoldAreRefused) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    // 46 bytes of fixed elements, the name and action string, 4 bytes a year
    // range and 4 for each element after the first (62 ranges each): 113
    // ranges fit the 508 bytes of a reply, 114 do not, though both fit a
    // request. (The event has an action string: an empty one is noted when
    // the file is read back.)
    bytes modify_too_large =
        agent_message(RQ_MODIFY, bytes{'f', 'i', 't', 0} + packed_with_years("fit", 114));
    struct {
        const char* what;
        bytes request;
        std::string reply;
    } cases[] = {
        {"largest that fits a reply",
         raw::add_packed(raw::text_element(TAG_NAME, "fit") + raw::text_element(TAG_ACTION, "x") +
                         raw::year_elements(single_years(113))),
         "OK"},
        {"too large for a reply", agent_message(RQ_ADD, packed_with_years("big", 114)),
         "error 0: Event too large for a reply."},
        {"modified to too large", modify_too_large, "error 0: Event too large for a reply."},
        {"a year before 0",
         raw::add_packed(raw::text_element(TAG_NAME, "old") + raw::year_elements({{-5, 3}})),
         "error 0: Years before 0 cannot be stored."},
        {"an action type the file cannot name",
         raw::add_packed(raw::text_element(TAG_NAME, "odd") + raw::element(TAG_ACTION_TYPE, {3})),
         "error 0: Unknown action type."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raw::ask(home, c.request), c.reply);
    }
    EXPECT_EQ(raw::ask(home, raw::get("fit")), "event fit");
    EXPECT_EQ(raw::chain(home), "fit");
    agent.stop();
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(raw::ask(home, raw::get("fit")), "event fit");
    EXPECT_EQ(raw::chain(home), "fit");
    EXPECT_FALSE(contains(home.log(), "db_read(), line")) << home.log();
}

// A text one byte longer than the record keeps, or a known element whose
// body the record would drop, is refused: before, the agent answered OK and
// stored the text cut (a directory became its parent, "rm -rf /x/cache/<long>"
// became "rm -rf /x/cache/") or the row gone.
TEST(HostileRequests, TextsAndRowsTheRecordWouldCutOrDropAreRefused) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    // Requests past one message go in the long form.
    auto ask = [&](const bytes& request) {
        return request.size() > MESSAGE_SIZE ? raw::ask_long(home, request) : raw::ask(home, request);
    };
    const int most = EVENT_TEXT_MOST;
    const std::string parent = "/" + std::string(most - 1, 'p');
    const std::string too_long = " longer than " + std::to_string(most) + " characters.";
    auto with = [](const bytes& elements) {
        return raw::add_packed(raw::text_element(TAG_NAME, "e") + raw::text_element(TAG_ACTION, "/bin/true") +
                               elements);
    };
    auto text_without_nul = [](unsigned char tag) { return raw::element(tag, {'/', 't'}); };
    const std::string retry_range = "error 0: Retry must be 1 to 99 times, 1 to 1440 minutes apart.";
    struct {
        const char* what;
        bytes request;
        std::string reply;
    } cases[] = {
        {"a directory below a parent that fits", with(raw::text_element(TAG_DIRECTORY, parent + "/deeper")),
         "error 0: Directory" + too_long},
        {"an action with a tail",
         raw::add_packed(raw::text_element(TAG_NAME, "e") +
                         raw::text_element(TAG_ACTION, "/bin/echo " + std::string(most - 10, 'a') + " tail")),
         "error 0: Action string" + too_long},
        {"an environment row", with(raw::text_element(TAG_ENVIRONMENT, "A=" + std::string(most, 'v'))),
         "error 0: Environment row" + too_long},
        {"a name", raw::add_packed(raw::text_element(TAG_NAME, std::string(EVENT_NAME_MOST + 1, 'n'))),
         "error 0: Event name longer than 99 characters."},
        {"a zone", with(raw::text_element(TAG_ZONE, std::string(EVENT_NAME_MOST + 1, 'z'))),
         "error 0: Zone longer than 99 characters."},
        {"retry count 0", with(raw::element(TAG_RETRY, {0, 0, 5})), retry_range},
        {"a retry element under 3 bytes", with(raw::element(TAG_RETRY, {2, 0})), "error 0: Invalid request."},
        {"notify 9", with(raw::element(TAG_NOTIFY, {9})),
         "error 0: Notify must be failure, always, never or each-try."},
        {"a directory without its NUL", with(text_without_nul(TAG_DIRECTORY)), "error 0: Invalid request."},
        {"an environment row without its NUL", with(text_without_nul(TAG_ENVIRONMENT)),
         "error 0: Invalid request."},
        {"a zone without its NUL", with(text_without_nul(TAG_ZONE)), "error 0: Invalid request."},
        {"an empty directory", with(raw::text_element(TAG_DIRECTORY, "")), "error 0: Empty directory."},
        {"an element past the bytes", with(bytes{TAG_DIRECTORY, 40, '/', 0}), "error 0: Invalid request."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.request), c.reply);
    }
    EXPECT_EQ(raw::chain(home), "");
    // The longest texts the record keeps are taken whole.
    EXPECT_EQ(ask(with(raw::text_element(TAG_DIRECTORY, parent) +
                       raw::text_element(TAG_ENVIRONMENT, "A=" + std::string(most - 2, 'v')))),
              "OK");
    agent.stop();
    const std::string db = read_text_file(home.skedo_dir() + "/skedo.db");
    EXPECT_TRUE(contains(db, "Directory: \"" + parent + "\"")) << db;
}

// The long form's parts are joined only within their bound and their
// lengths; a client that stops between parts delays nobody, and a long
// event comes back whole to a long request only.
TEST(HostileRequests, PartsOfTheLongFormAreBoundedAndCheckedOneByOne) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    const std::string action = "/bin/echo " + std::string(EVENT_TEXT_MOST - 10, 'a');
    const bytes long_add =
        raw::add_packed(raw::text_element(TAG_NAME, "long") + raw::text_element(TAG_ACTION, action));
    auto send_all = [&](const std::vector<bytes>& messages) {
        const int fd = agent_connect(home);
        for (const bytes& m : messages) send(fd, m.data(), m.size(), MSG_NOSIGNAL);
        bytes reply(MESSAGE_SIZE);
        pollfd entry{fd, POLLIN, 0};
        const ssize_t n = poll(&entry, 1, 10000) > 0 ? recv(fd, reply.data(), reply.size(), 0) : 0;
        close(fd);
        reply.resize(n > 0 ? std::size_t(n) : 0);
        return raw::describe(reply);
    };
    const bytes full_part = agent_message(RQ_PART, bytes(PART_BODY_MOST, 'p'));
    EXPECT_EQ(send_all(std::vector<bytes>(LONG_MESSAGE_MOST / PART_BODY_MOST + 1, full_part)),
              "error 0: Request too large.");
    bytes short_last = raw::get("long");
    short_last[2] = 99;  // its length says more than came
    EXPECT_EQ(send_all({agent_message(RQ_PART, {}), short_last}), "error 0: Request length mismatch.");
    // A client that sent a part and nothing more.
    const int silent = agent_connect(home);
    const bytes first = agent_message(RQ_PART, bytes(long_add.begin() + 4, long_add.begin() + 100));
    send(silent, first.data(), first.size(), MSG_NOSIGNAL);
    EXPECT_EQ(raw::ask_long(home, long_add), "OK");
    EXPECT_EQ(raw::ask(home, raw::get("long")), "error 0: Event too large for a reply.");
    EXPECT_EQ(raw::ask_long(home, raw::get("long")), "event long");
    EXPECT_EQ(raw::chain(home), " <error 0: Event too large for a reply.>");
    close(silent);
}

// A client to misbehave with: connect, then what the case does, in a thread
// of its own, until told to stop.
struct misbehaving_client {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> fd{-1};  // the vanishing client closes it on its own thread
    bool connected = false;

    misbehaving_client(const agent_home& home, const std::string& kind) {
        fd = agent_connect(home);
        connected = fd >= 0;
        thread = std::thread([this, kind] { behave(kind); });
    }
    ~misbehaving_client() {
        stop = true;
        thread.join();
        if (fd >= 0) close(fd);
    }

    void behave(const std::string& kind) {
        bytes request = raw::getnext("");
        if (kind == "vanishing") {
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            close(fd);
            fd = -1;
            return;
        }
        while (!stop) {  // "silent" sends nothing; "dribbling" a byte a second
            if (kind == "dribbling") send(fd, request.data(), 1, MSG_NOSIGNAL);
            for (int i = 0; i < 50 && !stop; ++i) std::this_thread::sleep_for(milliseconds(20));
        }
    }
};

TEST(HostileClients, StallingDribblingAndVanishingClientsDelayOthersAtMostTheBoundedRead) {
    agent_home home;
    agent_process agent(home);
    test_clock clock(home);
    ASSERT_TRUE(agent.start({}, {clock.env()}));
    const auto bound = milliseconds(2 * PIPE_READ_TIMEOUT_MS);  // room for a loaded machine
    for (int round = 0; round < 2; ++round)
        for (const char* kind : {"silent", "dribbling", "vanishing"}) {
            SCOPED_TRACE(std::string(kind) + " client, round " + std::to_string(round));
            misbehaving_client bad(home, kind);
            ASSERT_TRUE(bad.connected);
            ASSERT_TRUE(clock.settle(2));  // the bad one is served first
            auto start = steady_clock::now();
            EXPECT_EQ(raw::ask(home, raw::getnext(""), 20000), "OK");
            EXPECT_LT(steady_clock::now() - start, bound);
        }
    EXPECT_TRUE(agent.running());
    // Each went away before it was cut off: served beside the others, none
    // had to wait for the bounded read.
    EXPECT_TRUE(contains(home.log(), "Pipe read failed (32)")) << home.log();
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// An agent whose log cannot be opened writes its lines to standard error;
// when that is a pipe whose reader has gone, as under `skedoba 2>&1 | head`,
// the writes fail and the agent goes on serving.
TEST(HostileSurroundings, StandardErrorWithoutAReaderDoesNotEndTheAgent) {
    agent_home home;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);
    std::vector<std::string> argv{SKEDO_BIN_DIR "/skedoba", "/LOG=" + home.root + "/missing/skedo.log"};
    std::vector<std::string> envp{"XDG_DATA_HOME=" + home.data_dir(), "XDG_RUNTIME_DIR=" + home.run_dir(),
                                  "HOME=" + home.root, "TZ=UTC0", "PATH=/usr/bin:/bin"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = -1;
    std::vector<char*> args = pointers(argv), env = pointers(envp);
    ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);

    int status = 0;
    bool reaped = false;
    auto ended = [&] { return reaped || (reaped = waitpid(pid, &status, WNOHANG) == pid); };
    bool listening = wait_until([&] { return std::filesystem::exists(home.socket_path()) || ended(); });
    ASSERT_TRUE(listening);
    ASSERT_FALSE(ended()) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    close(agent_connect(home));  // a vanishing client: one more line for standard error
    EXPECT_EQ(raw::ask(home, raw::getnext("")), "OK");
    EXPECT_FALSE(ended()) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// A client of another user is closed unserved, the refusal is logged, and
// the agent goes on serving its own user.
TEST(HostileClients, ClientOfAnotherUserIsRefusedAndServedNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    // Let the other user reach the socket at all: only the agent's own check
    // stands between it and the events now.
    for (const std::string& dir :
         {home.root, home.run_dir(), home.run_dir() + "/skedo", home.run_dir() + "/skedo/pipe"})
        chmod(dir.c_str(), 0711);
    chmod(home.socket_path().c_str(), 0777);
    ASSERT_EQ(raw::ask(home, raw::add("secret")), "OK");

    bytes request = raw::get("secret");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, home.socket_path().c_str());
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(10);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 10000) <= 0) _exit(12);
        char reply[600];
        _exit(recv(fd, reply, sizeof reply, 0) > 0 ? 13 : 0);  // 0: closed, nothing sent
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 connect, 12 left waiting, 13 served";
    // The agent may close the connection before it writes the line.
    const std::string refused = "Pipe client of user " + std::to_string(nobody->pw_uid) + " refused";
    EXPECT_TRUE(wait_until([&] { return contains(home.log(), refused); })) << home.log();
    EXPECT_EQ(raw::ask(home, raw::get("secret")), "event secret");
}

// The run directory must be a directory of the user's own that nobody else
// can enter; otherwise the agent makes no socket and ends, and its log says
// which directory is wrong.
TEST(HostileSurroundings, RunDirectoryThatIsNotPrivateStopsTheStart) {
    struct passwd* nobody = getpwnam("nobody");
    struct {
        const char* what;
        bool needs_root;
        void (*prepare)(const std::string& run, const std::string& elsewhere, uid_t other);
    } cases[] = {
        {"a symbolic link to a private directory", false,
         [](const std::string& run, const std::string& elsewhere, uid_t) {
             mkdir(elsewhere.c_str(), 0700);
             symlink(elsewhere.c_str(), run.c_str());
         }},
        {"owned by another user", true,
         [](const std::string& run, const std::string&, uid_t other) {
             mkdir(run.c_str(), 0700);
             if (chown(run.c_str(), other, gid_t(-1)) != 0) std::abort();
         }},
        {"open to the group", false,
         [](const std::string& run, const std::string&, uid_t) {
             mkdir(run.c_str(), 0700);
             chmod(run.c_str(), 0710);
         }},
        {"open to others", false,
         [](const std::string& run, const std::string&, uid_t) {
             mkdir(run.c_str(), 0700);
             chmod(run.c_str(), 0701);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && (geteuid() != 0 || nobody == nullptr)) continue;
        agent_home home;
        std::string run = home.run_dir() + "/skedo", elsewhere = home.root + "/elsewhere";
        c.prepare(run, elsewhere, nobody ? nobody->pw_uid : 0);
        agent_process agent(home);
        agent.spawn();
        EXPECT_EQ(agent.wait_exit(), 1);
        EXPECT_TRUE(contains(agent.stderr_text(), "Can't create event semaphore(202)"))
            << agent.stderr_text();
        EXPECT_TRUE(
            contains(home.log(), "skedo(1): check(" + run + "): run directory not owned by the user alone"))
            << home.log();
        EXPECT_FALSE(std::filesystem::exists(run + "/pipe"));
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/pipe"));
    }
}

double cpu_seconds(pid_t pid) {
    std::istringstream stat(read_text_file("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Out of descriptors, accepting a client fails: the agent either waits it out
// or ends with its message, but never spins and never dies of a signal, and
// its database is untouched.
TEST(HostileSurroundings, RunningOutOfDescriptorsNeitherSpinsNorCrashes) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    ASSERT_EQ(raw::ask(home, raw::add("kept")), "OK");
    const std::string database = read_text_file(home.skedo_dir() + "/skedo.db");
    rlimit old{};
    ASSERT_EQ(prlimit(agent.pid, RLIMIT_NOFILE, nullptr, &old), 0);
    // Below the descriptors it holds: no new one. The hard limit stays, so
    // that the soft one can be put back without privileges.
    rlimit none{3, old.rlim_max};
    ASSERT_EQ(prlimit(agent.pid, RLIMIT_NOFILE, &none, nullptr), 0);
    const double cpu_before = cpu_seconds(agent.pid);
    int clients[3];
    for (int& fd : clients) {
        fd = agent_connect(home);
        bytes request = raw::getnext("");
        if (fd >= 0) send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(milliseconds(1500));
    if (agent.running()) {
        EXPECT_LT(cpu_seconds(agent.pid) - cpu_before, 0.5);
        ASSERT_EQ(prlimit(agent.pid, RLIMIT_NOFILE, &old, nullptr), 0);
        EXPECT_EQ(raw::ask(home, raw::get("kept")), "event kept");
    } else {
        EXPECT_EQ(agent.status, 1);
        EXPECT_TRUE(contains(agent.stderr_text(), "DosConnectNmPipe failed (24)")) << agent.stderr_text();
    }
    for (int fd : clients)
        if (fd >= 0) close(fd);
    EXPECT_EQ(read_text_file(home.skedo_dir() + "/skedo.db"), database);
}

}  // namespace
