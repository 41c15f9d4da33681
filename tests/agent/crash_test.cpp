// SIGKILL at random moments while the real agent serves a stream of adds,
// modifies and deletes, most of them while it rewrites its database: after
// each restart the file reads without a notice and holds exactly what was
// acknowledged, plus at most the one change whose reply never came.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "common/alloc.h"
#include "support/agent_process.h"
#include "support/raw_requests.h"

namespace {

using namespace std::chrono;
using state = std::map<std::string, std::string>;  // name -> action string

// Every event the agent holds, by the get-next chain.
state held_events(const agent_home& home) {
    state events;
    std::string name;
    for (int i = 0; i < 200; ++i) {
        bytes reply = agent_request(home, raw::getnext(name));
        unsigned char m[MESSAGE_SIZE] = {};
        std::copy(reply.begin(), reply.begin() + std::min<std::size_t>(reply.size(), MESSAGE_SIZE), m);
        if (reply.size() < HEADER_SIZE || message_type(m) != RP_EVENT) {
            if (raw::describe(reply) != "OK") events["<" + raw::describe(reply) + ">"] = "";
            break;
        }
        const owned<event> ev{reply_unpack(m)};
        name = event_name_of(ev.get());
        events[name] = event_action_of(ev.get());
    }
    return events;
}

struct change {
    bytes request;
    state after;  // the acknowledged state once it is made
};

class crash_rounds {
  public:
    explicit crash_rounds(agent_home& h) : home(h), random(std::random_device{}()) {}

    // A change of the acknowledged state: mostly adds and modifies while the
    // list is small, deletes when it grows; now and then an add of a name
    // that exists, which must be refused and change nothing.
    change next_change() {
        change c{{}, acknowledged};
        int pick = int(random() % 10);
        std::string action = "/bin/true " + std::to_string(++serial);
        if (acknowledged.empty() || (pick < 4 && acknowledged.size() < 12)) {
            std::string name = "e" + std::to_string(serial);
            c.request = raw::add(name, action);
            c.after[name] = action;
            return c;
        }
        auto victim = std::next(acknowledged.begin(), long(random() % acknowledged.size()));
        if (pick == 4) {
            c.request = raw::add(victim->first, action);  // refused: the name exists
        } else if (pick < 8) {
            std::string name = (pick == 7 ? "r" : "") + victim->first;
            c.request = raw::modify(victim->first, name, action);
            c.after.erase(victim->first);
            c.after[name] = action;
        } else {
            c.request = raw::del(victim->first);
            c.after.erase(victim->first);
        }
        return c;
    }

    // Sends changes, the last of them cut short by SIGKILL somewhere in its
    // handling. Returns the state of that change if its reply never came.
    std::optional<state> round(agent_process& agent) {
        int before_kill = int(random() % 4);
        for (int i = 0; i < before_kill; ++i) apply(next_change(), &agent);
        change last = next_change();
        int fd = agent_connect(home);
        EXPECT_GE(fd, 0);
        send(fd, last.request.data(), last.request.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(microseconds(random() % (2 * change_time_us + 1)));
        ::kill(agent.pid, SIGKILL);
        agent.wait_exit();
        unsigned char reply[600];
        ssize_t got = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
        close(fd);
        if (got <= 0) return last.after;
        accept_reply(last, bytes(reply, reply + got));
        return std::nullopt;
    }

    agent_home& home;
    state acknowledged;
    long change_time_us = 2000;  // a running mean of how long a change takes

  private:
    void apply(const change& c, agent_process*) {
        auto start = steady_clock::now();
        bytes reply = agent_request(home, c.request);
        long took = long(duration_cast<microseconds>(steady_clock::now() - start).count());
        change_time_us = (change_time_us * 7 + took) / 8;
        accept_reply(c, reply);
    }

    void accept_reply(const change& c, const bytes& reply) {
        std::string text = raw::describe(reply);
        if (text == "OK")
            acknowledged = c.after;
        else
            EXPECT_EQ(text, "error 0: Event already exists.");
    }

    std::mt19937 random;
    int serial = 0;
};

TEST(Crash, KilledAtRandomMomentsTheDatabaseHoldsExactlyWhatWasAcknowledged) {
    int rounds = 1000;
    if (const char* text = std::getenv("SKEDO_CRASH_ROUNDS")) rounds = std::atoi(text);
    agent_home home;
    crash_rounds crashes(home);
    std::optional<state> in_flight;
    int unanswered = 0;
    const std::string log_path = home.skedo_dir() + "/skedo.log";
    {
        agent_process first(home);  // so that every round starts on a file
        ASSERT_TRUE(first.start());
        ASSERT_EQ(raw::ask(home, raw::add("first")), "OK");
        crashes.acknowledged["first"] = "/bin/true";
    }
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        std::size_t log_start = read_text_file(log_path).size();
        agent_process agent(home);
        ASSERT_TRUE(agent.start()) << agent.stderr_text();
        state held = held_events(home);
        if (in_flight && held == *in_flight) crashes.acknowledged = held;  // it made it to the file
        ASSERT_EQ(held, crashes.acknowledged);
        std::string log = read_text_file(log_path).substr(log_start);
        ASSERT_EQ(log.find("db_read()"), std::string::npos) << log;
        ASSERT_EQ(log.find("is not a skedo database"), std::string::npos) << log;
        in_flight = crashes.round(agent);
        if (in_flight) ++unanswered;
        if (HasFailure()) return;
    }
    std::size_t leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.skedo_dir()))
        if (entry.path().filename().string().rfind(".skedo.db.new-", 0) == 0) ++leftovers;
    // Each rewrite removes what killed ones left; only the last kill's may stay.
    EXPECT_LE(leftovers, 1u);
    std::printf(
        "[ crashes  ] %d rounds, %d killed before their reply, %zu events at the end, "
        "%zu temporary files left\n",
        rounds, unanswered, crashes.acknowledged.size(), leftovers);
}

}  // namespace
