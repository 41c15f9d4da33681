// The agent's own use of its database file: the events read at start-up and
// released in any order, a file that exists but cannot be taken, which
// stops the agent, and a rewrite that fails, which raises its condition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/event_database.h"
#include "agent/event_list.h"
#include "agent/run_queue.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "event/event.h"
#include "support/database_file_test.h"
#include "support/notes.h"

namespace {

void insert_built_event() { event_insert(event_node_new("test", event_make())); }

class EventDatabase : public database_file_test {};

// The events read at start-up lie in blocks of their own: their records
// replaced as a modify does and their nodes deleted in any order are
// released there, and a node released leaves no queued run and no last due
// minute to a node made after it, wherever that lands.
TEST_F(EventDatabase, EventsReadAtStartAreReleasedWhereverTheyLie) {
    for (int i = 0; i < 3000; ++i) {  // several blocks
        event_reset();
        event_name(("event " + std::to_string(i)).c_str());
        event_action("/bin/true");
        event_hour(i % 24);
        event_minute(i % 60);
        insert_built_event();
    }
    db_write();
    const std::string file = read_file();
    clear_event_list();
    ASSERT_TRUE(notes_of([] { db_read(); }).empty());
    std::vector<event_node*> nodes;
    for (event_node* node = event_list; node != nullptr; node = node->next) nodes.push_back(node);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i % 3 == 0) {
            event* old = nodes[i]->event;
            nodes[i]->event = event_copy(old).release();
            event_record_free(old);
        }
        if (i % 5 == 0) {
            run_queue_add(nodes[i], 100);
            schedule_of(nodes[i]).last_due = 200;
        }
    }
    std::shuffle(nodes.begin(), nodes.end(), std::mt19937(5));
    for (event_node* node : nodes) {
        event_unlink(node);
        event_node_free(node);
    }
    EXPECT_EQ(event_list, nullptr);
    EXPECT_FALSE(run_queue_waiting());

    ASSERT_TRUE(notes_of([] { db_read(); }).empty());
    for (event_node* node = event_list; node != nullptr; node = node->next) {
        EXPECT_FALSE(run_queue_holds(node));
        EXPECT_EQ(schedule_seen(node).last_due, 0);
    }
    db_write();
    EXPECT_EQ(read_file(), file);
}

// The agent's own read: a missing file is a fresh start, but one that exists
// and cannot be taken stops the agent, since its first change would replace
// the file with one holding only that change.
TEST_F(EventDatabase, AgentStopsOnADatabaseItCannotTake) {
    struct stop_case {
        const char* text;  // null: no file
        bool stops;
    };
    const stop_case cases[] = {{nullptr, false}, {"SKEDO-DATABASE\n", false}, {"Event: a\n", true}};
    for (const stop_case& c : cases) {
        clear_event_list();
        std::remove(path.c_str());
        if (c.text) write_file(c.text);
        const char* message = nullptr;
        static condition_list* receive = [] {
            condition_list* list = condition_list_new(0, 0);
            set_catch_all(list, 1, nullptr);
            return list;
        }();
        int16_t result = 0;
        notes_of([&] { result = trap_error([](void*) { db_read(); }, nullptr, receive, &message); });
        EXPECT_EQ(result != 0, c.stops) << (c.text ? c.text : "(no file)");
        if (c.stops) {
            EXPECT_EQ(std::string(message),
                      "Database \"" + path + "\" not read; stopping so that it is not overwritten.");
        }
        EXPECT_EQ(event_list, nullptr);
    }
}

// A write that fails anywhere raises a refusal that names the failure and
// leaves the old file whole.
TEST_F(EventDatabase, FailedWriteRaisesAndKeepsTheOldFile) {
    const std::string old_text = "SKEDO-DATABASE\n# the old file\n";
    write_file(old_text);
    event_reset();
    event_name("Backup");
    event_action("C:\\UTIL\\BACKUP.EXE /A");
    insert_built_event();
    static condition_list* receiving = [] {
        condition_list* made = condition_list_new(0, 0);
        set_catch_all(made, 1, nullptr);
        return made;
    }();
    // A full device is refused with its own text, any other failure with
    // its reason; the client gets the text.
    auto expect_refused = [&](const std::string& label, const std::string& reason) {
        const bool no_space = reason.empty();
        const char* message = nullptr;
        int16_t result = 0;
        std::vector<note> notes =
            notes_of([&] { result = trap_error([](void*) { db_write(); }, nullptr, receiving, &message); });
        EXPECT_EQ(result, -1) << label;
        EXPECT_EQ(receiving->caught, no_space ? COND_DB_NO_SPACE : COND_DB_NOT_WRITTEN) << label;
        EXPECT_EQ(std::string(message ? message : ""),
                  no_space ? std::string(TEXT_NO_SPACE)
                           : "The database could not be written (" + reason + "): the change was not stored.")
            << label;
        EXPECT_EQ(notes.size(), 1u) << label;  // the failed call, for the log
    };
    struct failure {
        svc_call call;
        int error;
    };
    for (failure f : {failure{SVC_OPEN, EACCES}, failure{SVC_WRITE, ENOSPC}, failure{SVC_FLUSH, EIO},
                      failure{SVC_RENAME, EIO}}) {
        svc_fail_nth(f.call, 1, f.error);
        expect_refused("call " + std::to_string(f.call), f.error == ENOSPC ? "" : std::strerror(f.error));
        svc_fail_nth(f.call, 0, 0);
        EXPECT_EQ(read_file(), old_text) << f.call;
    }
    database_name = database.directory.c_str();  // a directory cannot be replaced by a file
    expect_refused("directory", "not a regular file");
    database_name = path.c_str();
    EXPECT_EQ(read_file(), old_text);
    db_write();
    EXPECT_NE(read_file().find("Event: \"Backup\"\n"), std::string::npos) << read_file();
}

}  // namespace
