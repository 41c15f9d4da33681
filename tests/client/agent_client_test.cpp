// The agent client against a real skedoba in a temporary directory: requests
// and their replies, the agent's refusals and the transport failures as notes,
// and clients that wait while the agent serves another one.
#include "client/agent_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/conditions.h"
#include "event/event.h"
#include "event/protocol.h"
#include "support/agent_process.h"
#include "support/agent_test.h"
#include "support/notes.h"

namespace {

std::vector<note> notes;  // what the last noting call noted

void noting(const std::function<void()>& body) { notes = notes_of(body); }

event* make_event(const char* name, const char* action = "true") {
    event_reset();
    event_name(name);
    event_action(action);
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    event_year(1990, 1992);
    event_month(6);
    event_wday(0);
    event_hour(2);
    event_minute(35);
    return event_make();
}

int16_t add(const char* name) {
    event* ev = make_event(name);
    int16_t accepted = agent_add(ev);
    std::free(ev);
    return accepted;
}

// Every name the agent lists, by the get-next chain from the empty name.
std::vector<std::string> listed() {
    std::vector<std::string> names;
    std::string current;
    while (event* ev = agent_getnext(current.c_str())) {
        current = event_name_of(ev);
        names.push_back(current);
        std::free(ev);
    }
    return names;
}

class AgentClient : public agent_test {};

TEST_F(AgentClient, ListsEveryNameInCaseInsensitiveOrderAndEndsWithoutNote) {
    noting([] {
        for (const char* name : {"backup", "Zeta", "_early", "Alpha", "BACKUP2"}) EXPECT_EQ(add(name), 1);
        EXPECT_EQ(listed(), (std::vector<std::string>{"_early", "Alpha", "backup", "BACKUP2", "Zeta"}));
    });
    EXPECT_TRUE(notes.empty());
}

TEST_F(AgentClient, EventComesBackAsItWasSentAndChangesReachTheAgent) {
    noting([] {
        ASSERT_EQ(add("Backup"), 1);
        event* got = agent_get("BACKUP");  // names are compared without regard to case
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(event_name_of(got), "Backup");
        EXPECT_STREQ(event_action_of(got), "true");
        ASSERT_EQ(got->year_count, 1);
        EXPECT_EQ(event_years_of(got)[0].first, 1990);
        EXPECT_EQ(event_years_of(got)[0].last, 1992);
        EXPECT_EQ(got->months, 1u << 6);
        EXPECT_EQ(got->day_kind, DAY_OF_WEEK);
        EXPECT_EQ(got->days, 1u);
        EXPECT_EQ(got->hours, 1u << 2);
        EXPECT_EQ(got->minutes[0], 0u);
        EXPECT_EQ(got->minutes[1], 1u << 3);
        EXPECT_EQ(got->priority_class, PRIORITY_NONE);
        EXPECT_EQ(got->priority_value, PRIORITY_NONE);
        std::free(got);

        event* renamed = make_event("Copy", "cp a b");
        EXPECT_EQ(agent_modify("backup", renamed), 1);
        std::free(renamed);
        EXPECT_EQ(listed(), (std::vector<std::string>{"Copy"}));
        EXPECT_EQ(agent_del("COPY"), 1);
        EXPECT_TRUE(listed().empty());
    });
    EXPECT_TRUE(notes.empty());
}

// Each refusal of the agent is one note "Error code: text" and a failed result.
TEST_F(AgentClient, RefusalsAreNotedWithTheAgentsCodeAndText) {
    struct refusal {
        const char* what;
        std::function<bool()> fails;  // true when the call reported failure
        const char* text;
    };
    const refusal cases[] = {
        {"get of an unknown name", [] { return agent_get("nobody") == nullptr; },
         "Error 0: Event not found."},
        {"delete of an unknown name", [] { return agent_del("nobody") == 0; }, "Error 0: No such event."},
        {"add of a name that exists", [] { return add("TAKEN") == 0; }, "Error 0: Event already exists."},
        {"modify of an unknown name",
         [] {
             event* ev = make_event("other");
             bool failed = agent_modify("nobody", ev) == 0;
             std::free(ev);
             return failed;
         },
         "Error 0: No such event."},
        {"modify onto another event's name",
         [] {
             event* ev = make_event("taken");
             bool failed = agent_modify("second", ev) == 0;
             std::free(ev);
             return failed;
         },
         "Error 0: Duplicate event name."},
    };
    noting([] {
        ASSERT_EQ(add("taken"), 1);
        ASSERT_EQ(add("second"), 1);
    });
    for (const refusal& c : cases) {
        noting([&] { EXPECT_TRUE(c.fails()) << c.what; });
        EXPECT_EQ(notes, (std::vector<note>{{1, c.text}})) << c.what;
    }
    noting([] { EXPECT_EQ(listed(), (std::vector<std::string>{"second", "taken"})); });
}

// A raw connection that is not yet ready to talk: made non-blocking so that
// filling the agent's backlog stops at the first refused connection.
int raw_connect(const agent_home& home) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, home.socket_path().c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// One exchange on a connection made earlier: the reply's type and bytes.
bytes talk(int fd, const bytes& request) {
    send(fd, request.data(), request.size(), 0);
    bytes reply(MESSAGE_SIZE);
    ssize_t n = recv(fd, reply.data(), reply.size(), 0);
    reply.resize(n > 0 ? size_t(n) : 0);
    close(fd);
    return reply;
}

// The agent is busy with a client that has connected but not yet sent its
// request, and its backlog is full, so our open is answered "busy". We wait
// and retry until those clients have been served, each with its own reply,
// and then get ours.
TEST_F(AgentClient, ClientWaitsWhileTheAgentServesOthersAndGetsItsOwnReply) {
    noting([] {
        ASSERT_EQ(add("alpha"), 1);
        ASSERT_EQ(add("beta"), 1);
    });
    std::vector<int> others;
    for (int fd; others.size() < 64 && (fd = raw_connect(home)) >= 0;) others.push_back(fd);
    ASSERT_GE(others.size(), 2u);
    ASSERT_LT(others.size(), 64u) << "the backlog never filled";

    std::vector<bytes> their_replies;
    // The agent can answer us only once the last of them has asked: taken
    // before that request goes, as its reply may reach them after ours.
    auto last_asked_at = std::chrono::steady_clock::time_point::max();
    std::thread others_talk([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int fd : others) {
            if (fd == others.back()) last_asked_at = std::chrono::steady_clock::now();
            their_replies.push_back(talk(fd, agent_name_message(RQ_GET, "beta")));
        }
    });
    event* ours = nullptr;
    noting([&] { ours = agent_getnext(""); });
    auto ours_at = std::chrono::steady_clock::now();
    others_talk.join();

    ASSERT_NE(ours, nullptr);
    EXPECT_STREQ(event_name_of(ours), "alpha");
    std::free(ours);
    EXPECT_TRUE(notes.empty());
    EXPECT_GE(ours_at, last_asked_at);
    for (const bytes& reply : their_replies) {
        ASSERT_GE(reply.size(), 4u);
        ASSERT_EQ(message_type(reply.data()), RP_EVENT);
        event* theirs = reply_unpack(reply.data());
        EXPECT_STREQ(event_name_of(theirs), "beta");
        std::free(theirs);
    }
}

// While the agent runs an action it serves nobody: a request sent then is
// answered once the action has ended. The event is due every minute, so this
// waits for the next whole minute.
TEST_F(AgentClient, RequestDuringALongActionIsAnsweredWhenTheActionEnds) {
    std::string started = home.root + "/started", ended = home.root + "/ended";
    std::string action = "sh -c \"touch " + started + "; sleep 2; touch " + ended + "\"";
    event_reset();
    event_name("every minute");
    event_action(action.c_str());
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    event* ev = event_make();
    noting([ev] { ASSERT_EQ(agent_add(ev), 1); });
    std::free(ev);
    ASSERT_TRUE(wait_until([&] { return access(started.c_str(), F_OK) == 0; }, every_minute_runs_ms()))
        << home.log();
    bool ended_before_reply = false;
    noting([&] {
        event* got = agent_getnext("");
        ended_before_reply = access(ended.c_str(), F_OK) == 0;
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(event_name_of(got), "every minute");
        std::free(got);
    });
    EXPECT_TRUE(ended_before_reply);
    EXPECT_TRUE(notes.empty());
}

// Without an agent, and with one that hangs up without replying: every call
// fails with the transport's note.
// The agent tells its clock and TZ, for a client to show its times as it counts them.
TEST(AgentClientClock, TheAgentTellsItsClockAndZone) {
    struct zone_case {
        std::vector<std::string> arguments, env;
        time_clock clock;
        const char* tz;
    } cases[] = {
        {{"/CLOCK=LOCAL"}, {"TZ=Europe/Berlin"}, CLOCK_LOCAL, "Europe/Berlin"},
        {{}, {}, CLOCK_STANDARD, "UTC0"},
    };
    for (const zone_case& c : cases) {
        SCOPED_TRACE(c.tz);
        agent_home home;
        home_env env(home);
        agent_process agent(home);
        ASSERT_TRUE(agent.start(c.arguments, c.env));
        time_clock clock = CLOCK_STANDARD;
        char tz[64] = "?";
        bool tz_set = false;
        noting([&] { EXPECT_EQ(agent_clock_zone(&clock, tz, sizeof tz, &tz_set), 1); });
        EXPECT_TRUE(notes.empty());
        EXPECT_EQ(clock, c.clock);
        EXPECT_TRUE(tz_set);
        EXPECT_STREQ(tz, c.tz);
    }
}

TEST(AgentClientTransport, FailuresAreNotedAsConditionOne) {
    agent_home home;
    home_env env{home};
    const std::vector<std::function<bool()>> calls = {
        [] { return add("x") == 0; },
        [] {
            event* ev = make_event("x");
            bool failed = agent_modify("x", ev) == 0;
            std::free(ev);
            return failed;
        },
        [] { return agent_del("x") == 0; },
        [] { return agent_get("x") == nullptr; },
        [] { return agent_getnext("") == nullptr; },
    };
    for (const auto& call : calls) {
        noting([&] { EXPECT_TRUE(call()); });
        EXPECT_EQ(notes, (std::vector<note>{{1, "Can't contact background agent."}}));
    }

    // A listener at the agent's socket that takes the request and hangs up.
    agent_process agent{home};
    ASSERT_TRUE(agent.start());
    agent.kill();  // its socket stays behind, with nobody listening
    std::string path = home.socket_path();
    unlink(path.c_str());
    int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    std::thread hang_up([listener] {
        for (int i = 0; i < 5; ++i) {
            int fd = accept(listener, nullptr, nullptr);
            char request[MESSAGE_SIZE];
            recv(fd, request, sizeof request, 0);
            close(fd);
        }
    });
    for (const auto& call : calls) {
        noting([&] { EXPECT_TRUE(call()); });
        EXPECT_EQ(notes, (std::vector<note>{{1, "Can't send to background agent."}}));
    }
    hang_up.join();
    close(listener);
}

}  // namespace
