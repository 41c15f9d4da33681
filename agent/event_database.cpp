// Reading the database into the event list at start-up and writing the list
// back after every change.
#include "agent/event_database.h"

#include "agent/agent.h"
#include "agent/event_list.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "database/database.h"

namespace {

void insert_into_list(event* made, int, void*) { event_insert(event_node_new("rdmkevent", made)); }

const event* next_in_list(void* cursor) {
    auto** node = static_cast<const event_node**>(cursor);
    if (*node == nullptr) return nullptr;
    const event* ev = (*node)->event;
    *node = (*node)->next;
    return ev;
}

}  // namespace

// A database that exists but could not be read, or is not a database at all,
// would be replaced by the first change with a file holding only that change:
// the agent stops instead and the file stays as it is. A missing file is a
// fresh start.
void db_read() {
    bool not_taken = false;
    db_read_file(database_name, 0, insert_into_list, nullptr, &not_taken);
    if (not_taken)
        return_errorf(COND_AGENT_START, "Database \"%s\" not read; stopping so that it is not overwritten.", database_name);
}

void db_write() {
    const event_node* cursor = event_list;
    db_file_contents contents = {agent_priority.priority_class, agent_priority.value, next_in_list, &cursor};
    int code = db_write_file(database_name, &contents);
    if (code != 0) {
        note_errorf(COND_DB_WRITE, "db_write() failed (%d): %s", code, svc_last_failure());
        return_errorf(COND_DB_WRITE, "db_write() can't open database \"%s\"", database_name);
    }
}
