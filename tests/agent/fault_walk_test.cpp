// Failed writes, flushes, renames and opens under the real agent: for an add,
// a modify and a delete, the Nth call of a kind is made to fail, for every N
// from the agent's start through the request. No request is answered RP_OK
// unless its change survives a restart; a change whose rewrite failed is
// refused with its reason, the old database stays byte for byte, and the
// agent serves on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/agent_process.h"
#include "support/raw_requests.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Events due at 3:15 only, so the scheduler hardly ever writes a log line.
bytes add_event(const std::string& name) { return raw::add(name, "/bin/true", 3); }

struct operation {
    const char* what;
    bytes request;
    const char* chain_after;  // the names once the change is made
};

struct fault {
    const char* call;
    const char* error_name;
    int error;
};

class FaultWalk : public testing::Test {
  protected:
    agent_home home;
    std::string db_path = home.skedo_dir() + "/skedo.db";
    std::string old_text;

    // The database of a, b and c, as the agent itself writes it.
    void SetUp() override {
        agent_process agent(home);
        ASSERT_TRUE(agent.start());
        for (const char* name : {"a", "b", "c"}) ASSERT_EQ(raw::ask(home, add_event(name)), "OK");
        agent.stop();
        old_text = read_text_file(db_path);
        ASSERT_TRUE(contains(old_text, "Event: \"c\""));
    }

    // The names the agent holds after a restart, which must read the file
    // without a notice.
    std::string names_after_restart() {
        agent_process agent(home);
        if (!agent.start()) return "<no restart>";
        std::string names = raw::chain(home);
        agent.stop();
        if (contains(home.log(), "db_read(), line") || contains(home.log(), "is not a skedo database"))
            return "<notice: " + home.log() + ">";
        return names;
    }

    enum outcome { NOT_STARTED, ACKNOWLEDGED, UNFLUSHED, REPLY_LOST, REFUSED };

    // One run with the nth call failing; checks whichever way it went. The
    // faulty agent answers only the one request, as any later one might meet
    // the failure instead; what it stored is seen by a restarted agent.
    outcome run(const operation& op, const fault& f, int n) {
        write_text_file(db_path, old_text);
        write_text_file(home.skedo_dir() + "/skedo.log", "");
        agent_process agent(home);
        std::string rule = std::string(f.call) + ":" + std::to_string(n) + ":" + f.error_name;
        if (!agent.start({}, {"SKEDO_FAULT=" + rule})) {
            // A database that exists but cannot be opened stops the agent at
            // its start, so that no change can replace the file.
            EXPECT_EQ(agent.wait_exit(), 1);
            EXPECT_TRUE(contains(home.log(), "db_read() can't access database")) << home.log();
            EXPECT_TRUE(contains(agent.stderr_text(), "stopping so that it is not overwritten"))
                << agent.stderr_text();
            EXPECT_EQ(read_text_file(db_path), old_text);
            return NOT_STARTED;
        }
        std::string reply = raw::ask(home, op.request);
        const std::string expected = op.chain_after;
        if (reply == "OK") {
            // Only the flush of the directory failed: the new file is in
            // place and the change counts.
            const bool unflushed = contains(home.log(), "db_write(): fsync(");
            agent.stop();
            EXPECT_EQ(names_after_restart(), expected);
            return unflushed ? UNFLUSHED : ACKNOWLEDGED;
        }
        if (reply != "no reply") {
            // The rewrite failed: the change is refused with its reason and
            // taken back, and the agent serves on.
            const bool full = f.error == ENOSPC || f.error == EDQUOT;
            const std::string reason =
                full ? "No space left on the device"
                     : "The database could not be written (" + std::string(std::strerror(f.error)) + ")";
            EXPECT_EQ(reply, "error 0: " + reason + ": the change was not stored.");
            EXPECT_TRUE(contains(home.log(), "db_write() failed (" + std::to_string(f.error) + ")"))
                << home.log();
            EXPECT_EQ(read_text_file(db_path), old_text);
            EXPECT_EQ(raw::chain(home), "a b c");
            EXPECT_EQ(raw::ask(home, add_event("later")), "OK");
            agent.stop();
            EXPECT_EQ(names_after_restart(), "a b c later");
            return REFUSED;
        }
        // The reply itself could not be sent: the change was made, and the
        // client cannot know; the agent notes it and serves on.
        const std::string reply_failed = "Pipe write failed (" + std::to_string(f.error) + ")";
        EXPECT_TRUE(wait_until([&] { return contains(home.log(), reply_failed); })) << home.log();
        EXPECT_TRUE(agent.running());
        agent.stop();
        EXPECT_EQ(names_after_restart(), expected);
        return REPLY_LOST;
    }
};

TEST_F(FaultWalk, EveryFailedCallLeavesTheOldFileOrAnAcknowledgedNewOne) {
    const operation operations[] = {
        {"add", add_event("new"), "a b c new"},
        {"modify", raw::modify("b", "renamed", "/bin/true", 3), "a c renamed"},
        {"delete", raw::del("b"), "a c"},
    };
    // Every call of the rewrite, with the errors a user or the system can
    // cause there.
    const fault faults[] = {
        {"open", "EMFILE", EMFILE},  {"open", "EACCES", EACCES},   {"open", "EROFS", EROFS},
        {"write", "ENOSPC", ENOSPC}, {"write", "EDQUOT", EDQUOT},  {"write", "EIO", EIO},
        {"write", "EAGAIN", EAGAIN}, {"flush", "EIO", EIO},        {"rename", "EIO", EIO},
        {"rename", "EROFS", EROFS},  {"rename", "EACCES", EACCES}, {"dirflush", "EIO", EIO},
    };
    int tried = 0;
    for (const operation& op : operations)
        for (const fault& f : faults) {
            // Walk until the failure has hit the rewrite and then passed
            // beyond every call the agent makes.
            bool hit = false;
            int n = 1;
            for (; n <= 20; ++n) {
                SCOPED_TRACE(std::string(op.what) + " with " + f.call + " call " + std::to_string(n) +
                             " failing with " + f.error_name);
                ++tried;
                outcome result = run(op, f, n);
                if (HasFailure()) return;
                if (result == REFUSED || result == UNFLUSHED)
                    hit = true;
                else if (hit && result == ACKNOWLEDGED)
                    break;
            }
            EXPECT_TRUE(hit) << op.what << ": no " << f.call << " call of the rewrite failed";
            EXPECT_LE(n, 20) << op.what << ": the walk over " << f.call << " calls did not end";
        }
    std::printf("[ walk     ] %d failed calls tried\n", tried);
}

}  // namespace
