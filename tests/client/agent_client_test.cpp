// The agent client against a real skedoba in a temporary directory: requests
// and their replies, the agent's refusals and the transport failures as notes,
// clients that say nothing, and requests while a program runs.
#include "client/agent_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/agent_runs.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "event/event.h"
#include "protocol/message.h"
#include "support/agent_process.h"
#include "support/agent_test.h"
#include "support/notes.h"

namespace {

std::vector<note> notes;  // what the last noting call noted

void noting(const std::function<void()>& body) { notes = notes_of(body); }

owned<event> make_event(const char* name, const char* action = "true") {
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

int16_t add(const char* name) { return agent_add(make_event(name).get()); }

// Every name the agent lists, by the get-next chain from the empty name.
std::vector<std::string> listed() {
    std::vector<std::string> names;
    std::string current;
    while (const owned<event> ev{agent_getnext(current.c_str())}) {
        current = event_name_of(ev.get());
        names.push_back(current);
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
        const owned<event> got{agent_get("BACKUP")};  // names are compared without regard to case
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(event_name_of(got.get()), "Backup");
        EXPECT_STREQ(event_action_of(got.get()), "true");
        ASSERT_EQ(got->year_count, 1);
        EXPECT_EQ(event_years_of(got.get())[0].first, 1990);
        EXPECT_EQ(event_years_of(got.get())[0].last, 1992);
        EXPECT_EQ(got->months, 1u << 6);
        EXPECT_EQ(got->day_kind, DAY_OF_WEEK);
        EXPECT_EQ(got->days, 1u);
        EXPECT_EQ(got->hours, 1u << 2);
        EXPECT_EQ(got->minutes[0], 0u);
        EXPECT_EQ(got->minutes[1], 1u << 3);
        EXPECT_EQ(got->priority_class, PRIORITY_NONE);
        EXPECT_EQ(got->priority_value, PRIORITY_NONE);

        EXPECT_EQ(agent_modify("backup", make_event("Copy", "cp a b").get()), 1);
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
        {"modify of an unknown name", [] { return agent_modify("nobody", make_event("other").get()) == 0; },
         "Error 0: No such event."},
        {"modify onto another event's name",
         [] { return agent_modify("second", make_event("taken").get()) == 0; },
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

// One exchange on a connection made earlier: the reply's type and bytes.
bytes talk(int fd, const bytes& request) {
    send(fd, request.data(), request.size(), 0);
    bytes reply(MESSAGE_SIZE);
    ssize_t n = recv(fd, reply.data(), reply.size(), 0);
    reply.resize(n > 0 ? size_t(n) : 0);
    close(fd);
    return reply;
}

// Clients that connect and say nothing cost the others nothing: our request
// is answered while they are all connected, long before the agent would drop
// them, and each of them still gets its own reply when it talks. One that
// never talks is dropped after the bounded wait.
TEST_F(AgentClient, SilentClientsCostOthersNothingAndAreDroppedInTime) {
    noting([] {
        ASSERT_EQ(add("alpha"), 1);
        ASSERT_EQ(add("beta"), 1);
    });
    std::vector<int> others;
    for (int i = 0; i < 20; ++i) {
        const int fd = agent_connect(home);
        ASSERT_GE(fd, 0);
        others.push_back(fd);
    }
    const auto connected_at = std::chrono::steady_clock::now();
    owned<event> ours;
    noting([&] { ours = agent_getnext(""); });
    const auto ours_at = std::chrono::steady_clock::now();
    ASSERT_NE(ours, nullptr);
    EXPECT_STREQ(event_name_of(ours.get()), "alpha");
    EXPECT_TRUE(notes.empty());
    EXPECT_LT(ours_at - connected_at, std::chrono::milliseconds(PIPE_READ_TIMEOUT_MS / 2));
    for (int fd : others) {
        const bytes reply = talk(fd, agent_name_message(RQ_GET, "beta"));
        ASSERT_GE(reply.size(), 4u);
        ASSERT_EQ(message_type(reply.data()), RP_EVENT);
        const owned<event> theirs{reply_unpack(reply.data())};
        EXPECT_STREQ(event_name_of(theirs.get()), "beta");
    }

    const int silent = agent_connect(home);
    ASSERT_GE(silent, 0);
    pollfd entry{silent, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, PIPE_READ_TIMEOUT_MS + 5000), 1);
    char byte;
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0) << "the agent closes the connection";
    close(silent);
}

// Seconds since 1970 of 10:00:58 UTC on a day to come, on the agent's clock.
time_t just_before_a_minute() {
    std::tm parts{};
    parts.tm_year = 2030 - 1900;
    parts.tm_mon = 0;
    parts.tm_mday = 7;
    parts.tm_hour = 10;
    parts.tm_sec = 58;
    return timegm(&parts);
}

// While a program runs, every request is answered at once with the reply it
// always had: the lists, a change of the running event (the run goes on),
// status, history and output of the run, a refused run by hand, and the stop
// that ends it. The agent's clock is moved to just before the minute.
TEST(AgentClientWhileRunning, EveryRequestIsAnsweredWhileAProgramRuns) {
    agent_home home;
    home_env env{home};
    const std::string clock_file = home.root + "/clock";
    write_text_file(clock_file, std::to_string(just_before_a_minute() - std::time(nullptr)) + "\n");
    agent_process agent{home};
    ASSERT_TRUE(agent.start({}, {"SKEDO_CLOCK_FILE=" + clock_file}));
    const std::string started = home.root + "/started";
    const std::string action = "sh -c \"echo begun; touch " + started + "; exec sleep 600\"";
    event_reset();
    event_name("long");
    event_action(action.c_str());
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    const owned<event> ev = event_make();
    noting([&ev] {
        ASSERT_EQ(agent_add(ev.get()), 1);
        ASSERT_EQ(add("other"), 1);
    });
    ASSERT_TRUE(wait_until([&] { return access(started.c_str(), F_OK) == 0; }, 20000)) << home.log();

    noting([&] {
        EXPECT_EQ(listed(), (std::vector<std::string>{"long", "other"}));
        ASSERT_NE(owned<event>{agent_get("long")}, nullptr);
        EXPECT_EQ(add("third"), 1);
        EXPECT_EQ(agent_del("third"), 1);
        EXPECT_EQ(agent_disable("long"), 1);
        EXPECT_EQ(agent_enable("long"), 1);
        ev->timeout = 30;  // from its next run on
        EXPECT_EQ(agent_modify("long", ev.get()), 1);
        event_status status{};
        bool unavailable = true;
        ASSERT_EQ(agent_status("long", &status, &unavailable), 1);
        EXPECT_TRUE(status.running);
        EXPECT_FALSE(unavailable);
        run_record runs[4];
        bool more = false;
        ASSERT_EQ(agent_history("long", 0, 4, runs, &more, &unavailable), 1);
        EXPECT_EQ(runs[0].result, RUN_RUNNING);
        unsigned char data[OUTPUT_CHUNK_MAX];
        int64_t total = 0;
        bool running = false;
        ASSERT_EQ(agent_output("long", runs[0].id, 0, data, &total, &running), 6);
        EXPECT_TRUE(running);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 6), "begun\n");
    });
    EXPECT_TRUE(notes.empty());
    noting([] { EXPECT_EQ(agent_run_now("long"), 0); });
    EXPECT_EQ(notes, (std::vector<note>{{1, "Error 0: Event is already running."}}));
    noting([] { EXPECT_EQ(agent_stop("long"), 1); });
    EXPECT_TRUE(notes.empty());
    ASSERT_TRUE(wait_until([] {
        run_record last{};
        bool more = false, unavailable = false;
        return agent_history("long", 0, 1, &last, &more, &unavailable) == 1 && last.ended;
    })) << home.log();
    run_record last{};
    bool more = false, unavailable = false;
    noting([&] { ASSERT_EQ(agent_history("long", 0, 1, &last, &more, &unavailable), 1); });
    EXPECT_EQ(last.result, RUN_STOPPED);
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
        [] { return agent_modify("x", make_event("x").get()) == 0; },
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
