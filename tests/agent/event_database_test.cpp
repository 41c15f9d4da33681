// The agent's own use of its database file: the events read at start-up and
// released in any order, and a file that exists but cannot be taken, which
// stops the agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/event_database.h"
#include "agent/event_list.h"
#include "agent/run_queue.h"
#include "common/conditions.h"
#include "event/event.h"
#include "support/database_file_test.h"
#include "support/notes.h"

namespace {

void insert_built_event() {
    auto* node = static_cast<event_node*>(std::calloc(1, sizeof(event_node)));
    node->event = event_make();
    event_insert(node);
}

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
            nodes[i]->event = event_copy(old);
            event_record_free(old);
        }
        if (i % 5 == 0) {
            run_queue_add(nodes[i], 100);
            nodes[i]->schedule.last_due = 200;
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
        EXPECT_EQ(node->schedule.last_due, 0);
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

}  // namespace
