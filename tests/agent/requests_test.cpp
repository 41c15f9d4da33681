// The request handlers end to end: a real skedoba in a temporary directory,
// spoken to over its real socket, its database read back after a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/connections.h"
#include "common/alloc.h"
#include "event/event.h"
#include "protocol/message.h"
#include "support/agent_process.h"
#include "support/agent_test.h"
#include "support/raw_requests.h"

namespace {

using raw::add;
using raw::del;
using raw::get;
using raw::getnext;
using raw::modify;

const std::string OK = "OK";
std::string error(const std::string& text) { return "error 0: " + text; }
std::string event_reply(const std::string& name, const std::string& action = "/bin/true") {
    return "event " + name + " runs " + action;
}

// A reply as one readable line, checked against its own length field.
std::string describe(const bytes& reply) {
    if (reply.size() < HEADER_SIZE) return "no reply";
    unsigned char m[MESSAGE_SIZE] = {};
    std::copy(reply.begin(), reply.end(), m);
    if (message_length(m) != reply.size()) return "length field disagrees with the reply";
    switch (message_type(m)) {
        case RP_OK: return OK;
        case RP_ERROR: return "error " + std::to_string(reply_code(m)) + ": " + reply_text(m);
        case RP_EVENT: {
            const owned<event> ev{reply_unpack(m)};
            return event_reply(event_name_of(ev.get()), event_action_of(ev.get()));
        }
    }
    return "reply of type " + std::to_string(message_type(m));
}

class Requests : public agent_test {
  protected:
    std::string ask(const bytes& message) { return describe(agent_request(home, message)); }

    // The names the get-next chain yields, from the empty name to the end.
    std::string chain() {
        std::string names, name;
        for (int i = 0; i < 20; ++i) {
            unsigned char m[MESSAGE_SIZE] = {};
            const bytes reply = agent_request(home, getnext(name));
            std::copy(reply.begin(), reply.end(), m);
            if (reply.size() < HEADER_SIZE || message_type(m) != RP_EVENT) break;
            name = event_name_of(owned<event>{reply_unpack(m)}.get());
            names += (names.empty() ? "" : " ") + name;
        }
        return names;
    }

    std::string database() const { return read_text_file(home.skedo_dir() + "/skedo.db"); }
};

TEST_F(Requests, NamesAreUniqueAndFoundWithoutRegardToCase) {
    EXPECT_EQ(ask(add("Backup", "/bin/backup -a")), OK);
    EXPECT_EQ(ask(add("BACKUP")), error("Event already exists."));
    EXPECT_EQ(ask(get("backup")), event_reply("Backup", "/bin/backup -a"));
    EXPECT_EQ(ask(get("Backups")), error("Event not found."));
    EXPECT_EQ(chain(), "Backup");
}

// Get-next follows the order of names, not the order of the list or of adding.
TEST_F(Requests, GetNextWalksTheNamesInOrder) {
    for (const char* name : {"c", "a", "B"}) ASSERT_EQ(ask(add(name)), OK);
    EXPECT_EQ(ask(getnext("")), event_reply("a"));
    EXPECT_EQ(ask(getnext("a")), event_reply("B"));
    EXPECT_EQ(ask(getnext("b")), event_reply("c"));
    EXPECT_EQ(ask(getnext("c")), OK);
    EXPECT_EQ(ask(getnext("ab")), event_reply("B"));
}

TEST_F(Requests, ModifyReplacesOrRefuses) {
    ASSERT_EQ(ask(add("Backup", "/bin/old")), OK);
    ASSERT_EQ(ask(add("b", "/bin/b")), OK);
    EXPECT_EQ(ask(modify("backup", "BACKUP", "/bin/new")), OK);
    EXPECT_EQ(ask(get("Backup")), event_reply("BACKUP", "/bin/new"));
    EXPECT_EQ(ask(modify("BACKUP", "B", "/bin/taken")), error("Duplicate event name."));
    EXPECT_EQ(ask(get("backup")), event_reply("BACKUP", "/bin/new"));
    EXPECT_EQ(ask(modify("nothing", "x", "/bin/x")), error("No such event."));
    EXPECT_EQ(ask(modify("", "x", "/bin/x")), error("No such event."));
    EXPECT_EQ(chain(), "b BACKUP");
}

TEST_F(Requests, DeletingTheLastEventLeavesTheHeaderOnly) {
    ASSERT_EQ(ask(add("only")), OK);
    EXPECT_NE(database().find("Event: \"only\""), std::string::npos);
    EXPECT_EQ(ask(del("ONLY")), OK);
    EXPECT_EQ(ask(del("only")), error("No such event."));
    const std::string db = database();
    EXPECT_EQ(db.find("Event:"), std::string::npos);
    const std::string end = "Priority: 0 0\n";
    ASSERT_GE(db.size(), end.size());
    EXPECT_EQ(db.substr(db.size() - end.size()), end);
}

// Every change is in the database before its reply.
TEST_F(Requests, ChangesSurviveARestart) {
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(ask(add(name)), OK);
    ASSERT_EQ(ask(modify("b", "B2", "/bin/b2 \"x y\"")), OK);
    ASSERT_EQ(ask(del("c")), OK);
    agent.kill();
    // A socket made anew may get the dead one's inode number, which start()
    // would take for the old socket; without it there is no doubt.
    std::filesystem::remove(home.socket_path());
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(chain(), "a B2");
    EXPECT_EQ(ask(get("b2")), event_reply("B2", "/bin/b2 \"x y\""));
}

struct refused_case {
    const char* what;
    bytes message;
    std::string reply;
};

// Requests that must change nothing, and after which the agent serves on.
TEST_F(Requests, MalformedOrUnstorableRequestsAreRefused) {
    ASSERT_EQ(ask(add("keep", "/bin/keep")), OK);
    const refused_case cases[] = {
        {"get without the name's NUL", agent_message(RQ_GET, {'k', 'e', 'e', 'p'}),
         error("Invalid request.")},
        {"delete without the name's NUL", agent_message(RQ_DEL, {'k', 'e', 'e', 'p'}),
         error("Invalid request.")},
        {"get-next without the name's NUL", agent_message(RQ_GETNEXT, {'a'}), error("Invalid request.")},
        {"modify without the name's NUL", agent_message(RQ_MODIFY, {'k', 'e', 'e', 'p'}),
         error("Invalid request.")},
        {"a name with a line feed", add("two\nlines"), error("Event name cannot hold a line feed.")},
        {"an empty name", add(""), error("Event name is required.")},
        {"an empty new name", modify("keep", ""), error("Event name is required.")},
        {"an action with a line feed", modify("keep", "keep", "/bin/sh\necho"),
         error("Action string cannot hold a line feed.")},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.message), c.reply);
    }
    EXPECT_EQ(chain(), "keep");
    EXPECT_EQ(ask(get("keep")), event_reply("keep", "/bin/keep"));
}

// Every request of the protocol's table has its handler, and no other type.
TEST(RequestTable, ServesEveryKindOfTheProtocol) {
    for (std::size_t i = 0; i < request_kind_count; ++i) {
        if (request_kinds[i].type == RQ_WAIT_CHANGE) continue;  // parked before the table is searched
        EXPECT_TRUE(serves_request(request_kinds[i].type)) << request_kinds[i].name;
    }
    EXPECT_FALSE(serves_request(RQ_WAIT_CHANGE));
    EXPECT_FALSE(serves_request(RP_OK));
    EXPECT_FALSE(serves_request(0x7777));
}

// When the database cannot be replaced the change is refused with the
// reason, the file keeps what it held, and the agent serves on (it ended
// before, and no event ran from then on).
TEST(RequestsFailedWrite, RefusesTheChangeKeepsTheOldFileAndServesOn) {
    agent_home home;
    agent_process agent(home);
    ASSERT_TRUE(agent.start({}, {"SKEDO_FAULT=rename:2:EIO"}));
    EXPECT_EQ(describe(agent_request(home, add("first"))), OK);
    EXPECT_EQ(describe(agent_request(home, add("second"))),
              "error 0: The database could not be written (Input/output error): the change was not stored.");
    const std::string db = read_text_file(home.skedo_dir() + "/skedo.db");
    EXPECT_NE(db.find("Event: \"first\""), std::string::npos);
    EXPECT_EQ(db.find("second"), std::string::npos);
    EXPECT_EQ(describe(agent_request(home, add("third"))), OK);
    EXPECT_TRUE(agent.running());
}

// SIGKILL at random moments while adds stream in: the database always reads
// back whole, and holds every add that was answered OK.
TEST(RequestsKilled, EveryAddAnsweredOkSurvivesAKill) {
    agent_home home;
    agent_process agent(home);
    std::mt19937 rng(7);
    std::vector<std::string> answered;
    for (int round = 0; round < 6; ++round) {
        std::filesystem::remove(home.socket_path());  // see changes_survive_a_restart
        ASSERT_TRUE(agent.start());
        const pid_t pid = agent.pid;
        std::thread killer([&, delay = int(rng() % 60) + 5] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ::kill(pid, SIGKILL);
        });
        for (int i = 0;; ++i) {
            const std::string name = "r" + std::to_string(round) + "-" + std::to_string(i);
            const std::string reply = describe(agent_request(home, add(name), 2000));
            if (reply != OK) break;
            answered.push_back(name);
        }
        killer.join();
        agent.kill();
    }
    std::filesystem::remove(home.socket_path());
    ASSERT_TRUE(agent.start());
    const std::string log = home.log();
    // Only the first start, before any add, finds no database.
    const std::string missing = "db_read() can't access";
    EXPECT_EQ(log.find(missing, log.find(missing) + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("db_read(), line"), std::string::npos) << log;
    EXPECT_EQ(log.find("not a skedo database"), std::string::npos) << log;
    EXPECT_GT(answered.size(), 0u);
    for (const std::string& name : answered)
        EXPECT_EQ(describe(agent_request(home, get(name))), event_reply(name)) << name;
}

}  // namespace

// An event from a hand-edited file may hold more year ranges than a reply can
// carry. The reader shares them out over events of the same pattern, so that
// a get of each works and no get-next stops at one.
TEST(RequestsFromFile, AnEventTooLargeForAReplyIsSharedOut) {
    agent_home home;
    std::string text = "SKEDO-DATABASE\nEvent: big\nAction-spec: /bin/true\n";
    for (int line = 0; line < 5; ++line) {  // 150 single years, none adjoining
        text += "Year:";
        for (int i = 0; i < 30; ++i) text += " " + std::to_string(2000 + 2 * (line * 30 + i));
        text += "\n";
    }
    text += "Event: small\nAction-spec: /bin/true\n";
    std::filesystem::create_directories(home.skedo_dir());
    write_text_file(home.skedo_dir() + "/skedo.db", text);
    agent_process agent(home);
    ASSERT_TRUE(agent.start());
    for (const std::string name : {"big", "big (2)", "small"})
        EXPECT_EQ(describe(agent_request(home, get(name))), event_reply(name)) << name;
    EXPECT_EQ(describe(agent_request(home, getnext(""))), event_reply("big"));
    EXPECT_EQ(describe(agent_request(home, getnext("big"))), event_reply("big (2)"));
    EXPECT_EQ(describe(agent_request(home, getnext("big (2)"))), event_reply("small"));
    EXPECT_TRUE(agent.running());
}
