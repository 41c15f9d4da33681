// Reading the database into the event list at start-up and writing the list
// back after every change.
#include "agent/event_database.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/start_blocks.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "database/database.h"
#include "event/next_on_clock.h"

namespace {

// The database file as the agent last read or wrote it. A file found
// otherwise at the next rewrite was changed or put there by someone else
// (a hand edit moved over it): it is never overwritten.
svc_file_state known_file{};
bool known = false;
svc_file_state kept_aside_for{};  // the foreign file the agent's events were last kept beside

void remember_file() { known = svc_data_file_state(database_name, &known_file) == 0; }

bool changed_by_someone_else(svc_file_state* now) {
    return known && svc_data_file_state(database_name, now) == 0 && !(*now == known_file);
}

// The nodes of the events read so far, chained through their next links in
// file order: they enter the list together once the file is read, which
// sorts once instead of searching once per event. Those not entered when
// the reading is abandoned are released.
struct read_nodes {
    event_node* first = nullptr;
    event_node* last = nullptr;
    std::size_t count = 0;
    std::vector<event_node*>* with_deadline = nullptr;
    ~read_nodes() {
        if (first != nullptr && with_deadline != nullptr) with_deadline->clear();
        while (first != nullptr) {
            event_node* node = first;
            first = node->next;
            event_node_free(node);
        }
    }
};

// The record goes into the start-up blocks beside its node; the reader's
// own copy is freed at once, so its heap block serves the next event. The
// reader finds names used twice through the block's copy of the name, which
// stays until the events are released, long after the reading.
const char* collect_node(owned<event> made, int, void* context) {
    auto* read = static_cast<read_nodes*>(context);
    event_node* node = start_block_node("rdmkevent", made.get());
    (read->last != nullptr ? read->last->next : read->first) = node;
    read->last = node;
    ++read->count;
    if (read->with_deadline != nullptr && made->deadline != LIMIT_NONE && !made->disabled)
        read->with_deadline->push_back(node);
    return event_name_of(node->event);
}

// The rewrite walks the whole list, whose nodes and records lie anywhere in
// memory; waiting for the memory at every node would be most of its time.
// Where the last walk found each node, in list order, is kept: the list
// changes little between two rewrites, so those are, give or take a few
// places, the nodes this walk comes to next, and they are fetched well
// ahead. Those addresses are only fetched, never read (a node may be gone
// since). A second cursor runs a few nodes ahead and fetches the records of
// the nodes it passes.
struct walk_memory {
    const event_node** nodes = nullptr;
    std::size_t count = 0;  // nodes the last walk found
    std::size_t capacity = 0;
};

walk_memory last_walk;

struct list_walk {
    const event_node* front;  // the next node handed out
    const event_node* ahead;  // fetched last time; its record not yet
    std::size_t place;        // of the front in the list
};

constexpr int RECORDS_AHEAD = 8;
constexpr std::size_t NODES_AHEAD = 24;

void fetch_record(const event* ev) {
    const char* bytes = reinterpret_cast<const char*>(ev);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 127);
}

// A walk goes on without the memory when there is no room for it.
void remember(std::size_t place, const event_node* node) {
    if (place == last_walk.capacity) {
        const std::size_t capacity = place != 0 ? 2 * place : 1024;
        void* grown = std::realloc(last_walk.nodes, capacity * sizeof *last_walk.nodes);
        if (grown == nullptr) return;
        last_walk.nodes = static_cast<const event_node**>(grown);
        last_walk.capacity = capacity;
    }
    last_walk.nodes[place] = node;
}

list_walk walk_from(const event_node* first) {
    list_walk walk = {first, first, 0};
    for (std::size_t i = 0; i < NODES_AHEAD && i < last_walk.count; ++i)
        start_block_fetch(last_walk.nodes[i]);
    for (int i = 0; i < RECORDS_AHEAD && walk.ahead != nullptr; ++i) {
        fetch_record(walk.ahead->event);
        walk.ahead = walk.ahead->next;
    }
    return walk;
}

const event* next_in_list(void* cursor) {
    auto* walk = static_cast<list_walk*>(cursor);
    if (walk->front == nullptr) {
        last_walk.count = std::min(walk->place, last_walk.capacity);
        return nullptr;
    }
    if (walk->place + NODES_AHEAD < last_walk.count)
        start_block_fetch(last_walk.nodes[walk->place + NODES_AHEAD]);
    remember(walk->place++, walk->front);
    const event* ev = walk->front->event;
    walk->front = walk->front->next;
    if (walk->ahead != nullptr) {
        fetch_record(walk->ahead->event);
        walk->ahead = walk->ahead->next;
        __builtin_prefetch(walk->ahead);
    }
    return ev;
}

}  // namespace

bool db_read_only() {
    const int rc = svc_check_writable(database_name);
    return rc == EACCES || rc == EROFS || rc == EPERM;
}

// A database that exists but could not be read, or is not a database at all,
// would be replaced by the first change with a file holding only that change:
// the agent stops instead and the file stays as it is. A missing file is a
// fresh start.
void db_read(std::vector<event_node*>* with_deadline) {
    bool not_taken = false;
    read_nodes read;
    read.with_deadline = with_deadline;
    db_read_file(database_name, 0, collect_node, &read, &not_taken);
    if (not_taken)
        return_errorf(COND_AGENT_START, "Database \"%s\" not read; stopping so that it is not overwritten.",
                      database_name);
    event_insert_all(read.first, read.count);
    read.first = nullptr;  // the list owns them now
    remember_file();
}

// The new file is a new inode: the agent's lock moves to it, so that a hard
// link made to it now meets the lock as well.
static void lock_new_file() {
    if (svc_lock_file_identity(database_name) != 0)
        note_errorf(COND_DB_WRITE, "db_write(): %s", svc_last_failure());
}

// Days to skip before today and minutes to skip once that have gone by, on
// the event's own clock: a rewrite leaves them out.
static bool skip_row_past(const event* ev, const extra_row& row) {
    if (row.kind != EXTRA_SKIP && row.kind != EXTRA_SKIP_ONCE) return false;
    const int64_t now = event_calendar_of(ev, svc_time_now(), agent_clock);
    if (row.kind == EXTRA_SKIP) return row.value < floor_div(now, 86400);
    return row.value + 60 <= now;
}

// A file the user may not write is never replaced: the change is refused,
// as it is when any call of the rewrite fails. Once the new file is in place, a directory flush that fails is only noted:
// the change counts.
void db_write() {
    if (db_read_only()) return_errorf(COND_DB_READ_ONLY, "%s", TEXT_DATABASE_READ_ONLY);
    svc_file_state now;
    if (changed_by_someone_else(&now)) return_errorf(COND_DB_CHANGED, "%s", TEXT_DATABASE_CHANGED);
    list_walk walk = walk_from(event_list);
    db_file_contents contents = {agent_priority.priority_class, agent_priority.value, next_in_list, &walk,
                                 skip_row_past};
    int code = db_write_file(database_name, &contents);
    if (code == SVC_NOT_FLUSHED) {
        note_errorf(COND_DB_WRITE, "db_write(): %s", svc_last_failure());
        lock_new_file();
        remember_file();
        return;
    }
    if (code != 0) note_errorf(COND_DB_WRITE, "db_write() failed (%d): %s", code, svc_last_failure());
    // The old file is whole and the change is taken back: whatever failed
    // (a full device, a directory the user made read-only, too many open
    // files) is the user's to mend, and the agent serves on meanwhile.
    if (code == ENOSPC || code == EDQUOT) return_errorf(COND_DB_NO_SPACE, "%s", TEXT_NO_SPACE);
    if (code != 0)
        return_errorf(COND_DB_NOT_WRITTEN,
                      "The database could not be written (%s): the change was not stored.",
                      svc_error_text(code));
    lock_new_file();
    remember_file();
}

// The agent's events, as it writes them, to another file: 0 or the code.
static int write_events_to(const std::string& path) {
    list_walk walk = walk_from(event_list);
    db_file_contents contents = {agent_priority.priority_class, agent_priority.value, next_in_list, &walk};
    const int code = db_write_file(path.c_str(), &contents);
    return code == SVC_NOT_FLUSHED ? 0 : code;
}

int db_save_backup(std::string* path) {
    *path = svc_host_path(database_name) + ".bak";
    return write_events_to(*path);
}

void db_keep_agents_events() {
    svc_file_state now;
    if (!changed_by_someone_else(&now) || now == kept_aside_for) return;
    kept_aside_for = now;
    const std::string aside = svc_host_path(database_name) + ".agent-" + std::to_string(svc_time_now());
    note_errorf(COND_DB_WRITE, "Database \"%s\" was changed by another program: not overwritten.",
                database_name);
    if (int code = write_events_to(aside); code != 0)
        note_errorf(COND_DB_WRITE, "The agent's events not kept aside (%d): %s", code, svc_last_failure());
    else
        note_errorf(COND_DB_WRITE, "The agent's events are kept in \"%s\".", aside.c_str());
}
