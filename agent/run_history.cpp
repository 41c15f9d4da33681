// The run history in SQLite (WAL journal, one connection of the agent's loop):
// opening with the layout's version and its migrations, moving a corrupt file
// aside, recording runs, keeping the file bounded, and the queries of the
// status, history and output requests. No other file of the agent holds SQL.
#include "agent/run_history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/changes.h"
#include "common/condition_codes.h"
#include "common/conditions.h"
#include "common/os2svc.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 200;       // a reader of ours holding the file briefly
constexpr int64_t REOPEN_INTERVAL_S = 60;  // between attempts while the history is closed

// The layout, one step per version: migrations[v] brings version v to v + 1.
// The version is the file's user_version. Never change a step once released;
// add the next one.
const char* const migrations[] = {
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused, so newer runs have larger ids
    " event TEXT NOT NULL COLLATE NOCASE,"    // names compare as the agent compares them
    " due INTEGER NOT NULL,"
    " started INTEGER NOT NULL,"
    " ended INTEGER,"         // null while running
    " result TEXT NOT NULL,"  // run_result_name
    " code INTEGER,"          // exit status or signal, else null
    " manual INTEGER NOT NULL DEFAULT 0,"
    " log_device INTEGER, log_inode INTEGER, output_start INTEGER, output_end INTEGER);"
    "CREATE INDEX runs_by_event ON runs(event, id);",
    // What a run wrote, as the agent keeps it (its first and last 32 KiB),
    // and the process id of its program while it runs.
    "ALTER TABLE runs ADD COLUMN output BLOB;"
    "ALTER TABLE runs ADD COLUMN pid INTEGER;",
    // Which try of a failed run a retry is, of at most how many: older rows
    // are each the only try.
    "ALTER TABLE runs ADD COLUMN try_number INTEGER NOT NULL DEFAULT 1;"
    "ALTER TABLE runs ADD COLUMN tries INTEGER NOT NULL DEFAULT 1;",
    // The last moment an agent was known to run (one row; none before the
    // first agent that keeps it).
    "CREATE TABLE agent (alive INTEGER NOT NULL);",
};
constexpr int SCHEMA_VERSION = sizeof migrations / sizeof migrations[0];

#define RUN_COLUMNS "id, due, started, ended, result, code, manual, try_number, tries"
constexpr int AFTER_RUN_COLUMNS = 9;  // the index of the first column after them

struct named_statement {
    const char* name;
    const char* sql;
};

// Every statement the history runs, prepared once when it opens; the code
// asks for one by its name (statement_index).
constexpr named_statement statement_table[] = {
    // A run is written twice: as it starts, and as it ends.
    {"start",
     "INSERT INTO runs (id, event, due, started, result, manual, log_device, log_inode, output_start, pid,"
     " try_number, tries) VALUES (?1, ?2, ?3, ?4, 'running', ?5, ?6, ?7, ?8, ?9, ?10, ?11)"},
    {"end",
     "UPDATE runs SET ended = ?2, result = ?3, code = ?4, output_end = ?5, output = ?6,"
     " log_device = coalesce(?7, log_device), log_inode = coalesce(?8, log_inode),"
     " output_start = coalesce(?9, output_start) WHERE id = ?1 RETURNING event"},
    {"skip",
     "INSERT INTO runs (id, event, due, started, ended, result, log_device, log_inode, output_start, "
     "output_end)"
     " VALUES (?1, ?2, ?3, ?4, ?4, ?9, ?5, ?6, ?7, ?8)"},
    {"alive", "SELECT max(alive) FROM agent"},
    {"forget alive", "DELETE FROM agent"},
    {"set alive", "INSERT INTO agent (alive) VALUES (?1)"},
    {"page", "SELECT " RUN_COLUMNS " FROM runs WHERE event = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3"},
    {"output", "SELECT " RUN_COLUMNS ", log_device, log_inode, output_start, output_end"
               " FROM runs WHERE id = ?2 AND event = ?1"},
    {"rename", "UPDATE runs SET event = ?2 WHERE event = ?1"},
    {"delete", "DELETE FROM runs WHERE event = ?1"},
    {"count",
     "SELECT count(*), max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'runs'), 0),"
     " coalesce(max(id), 0)) FROM runs"},
    // The oldest runs that are not among the newest ?1 + 1 of their event:
    // only events with more than that many are looked into.
    {"prune beyond kept",
     "DELETE FROM runs WHERE id IN (SELECT r.id FROM runs AS r JOIN"
     " (SELECT g.event AS event, (SELECT n.id FROM runs AS n WHERE n.event = g.event"
     "   ORDER BY n.id DESC LIMIT 1 OFFSET ?1) AS cut"
     "  FROM (SELECT event FROM runs GROUP BY event HAVING count(*) > ?1 + 1) AS g) AS c"
     " ON r.event = c.event WHERE r.id < c.cut ORDER BY r.id LIMIT ?2)"},
    {"prune oldest", "DELETE FROM runs WHERE id IN (SELECT id FROM runs ORDER BY id LIMIT ?1)"},
    // The newest run of every event, by the index: what the cache of last
    // runs starts from.
    {"last runs",
     "SELECT " RUN_COLUMNS ", event FROM runs WHERE id IN (SELECT max(id) FROM runs GROUP BY event)"},
    {"kept output", "SELECT output FROM runs WHERE id = ?2 AND event = ?1"},
};
constexpr int STATEMENT_COUNT = sizeof statement_table / sizeof statement_table[0];

// The place of a statement in the table; a name it does not hold does not compile.
consteval int statement_index(std::string_view name) {
    for (int i = 0; i < STATEMENT_COUNT; ++i)
        if (name == statement_table[i].name) return i;
    throw "no statement of that name";
}

struct history_store {
    std::string path;
    history_limits limits = HISTORY_LIMITS;
    sqlite3* db = nullptr;
    sqlite3_stmt* statements[STATEMENT_COUNT] = {};
    int64_t run_count = 0;
    int64_t last_attempt = 0;   // when opening was last tried while closed
    std::string last_note;      // the problem noted last, not repeated
    int64_t unrecorded_at = 0;  // when a run could last not be recorded; 0: the last one was
    // Each event's newest run by its name folded to lower case, read whole
    // once a page of status rows asks and then kept up to date with every
    // change, so that a page costs no query. At most one entry per event
    // that has runs (they are fewer than limits.max_runs).
    std::unordered_map<std::string, run_record> last_runs;
    bool last_runs_whole = false;
    // The id the last run was given: ids are handed out here, so that a
    // run's id is known before its program starts (it is in its
    // environment) and grows across a history moved aside.
    int64_t last_id = 0;
};

history_store store;

// Notes a problem once: the same text again is not logged until something
// has worked in between.
void note_once(const std::string& text) {
    if (text == store.last_note) return;
    store.last_note = text;
    note_errorf(COND_HISTORY, "%s", text.c_str());
}

std::string describe(const char* what, int rc) {
    std::string text = "Run history \"" + store.path + "\": " + what + ": ";
    const bool own = store.db != nullptr && sqlite3_extended_errcode(store.db) == rc;
    text += own ? sqlite3_errmsg(store.db) : sqlite3_errstr(rc);
    return text;
}

bool is_corrupt(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

void cache_drop();

void close_store() {
    cache_drop();
    for (sqlite3_stmt*& statement : store.statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    sqlite3_close_v2(store.db);
    store.db = nullptr;
}

// Runs SQL that returns no rows we need; the SQLite result code.
int execute(const char* sql) { return sqlite3_exec(store.db, sql, nullptr, nullptr, nullptr); }

// The first column of the first row of `sql` as text into `out`.
int query_text(const char* sql, std::string* out) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(store.db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            *out = text ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return rc;
}

// What migrate returns for a layout newer than ours, after noting it; not an
// SQLite code.
constexpr int LAYOUT_TOO_NEW = -1;

// Brings the layout from the file's version to ours in one transaction.
int migrate() {
    std::string version_text;
    int rc = query_text("PRAGMA user_version", &version_text);
    if (rc != SQLITE_OK) return rc;
    const int version = std::atoi(version_text.c_str());
    if (version > SCHEMA_VERSION) {
        note_once("Run history \"" + store.path + "\" was written by a newer skedo (layout " + version_text +
                  "); runs are not recorded.");
        return LAYOUT_TOO_NEW;
    }
    if (version == SCHEMA_VERSION) return SQLITE_OK;
    rc = execute("BEGIN IMMEDIATE");
    for (int v = version; rc == SQLITE_OK && v < SCHEMA_VERSION; ++v) rc = execute(migrations[v]);
    if (rc == SQLITE_OK) {
        const std::string set = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
        rc = execute(set.c_str());
    }
    if (rc == SQLITE_OK) rc = execute("COMMIT");
    if (rc != SQLITE_OK) execute("ROLLBACK");
    return rc;
}

int prepare_statements() {
    for (int i = 0; i < STATEMENT_COUNT; ++i) {
        int rc = sqlite3_prepare_v3(store.db, statement_table[i].sql, -1, SQLITE_PREPARE_PERSISTENT,
                                    &store.statements[i], nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

sqlite3_stmt* statement(int index) {
    sqlite3_stmt* s = store.statements[index];
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return s;
}

// Steps a statement that returns no rows, then resets it.
int run_statement(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The runs held, and the largest id the file has given.
int count_runs() {
    sqlite3_stmt* s = statement(statement_index("count"));
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        store.run_count = sqlite3_column_int64(s, 0);
        store.last_id = std::max<int64_t>(store.last_id, sqlite3_column_int64(s, 1));
        rc = SQLITE_OK;
    }
    sqlite3_reset(s);
    return rc;
}

constexpr int FILE_REFUSED = -2;  // not a file the history may use, already noted

// The history holds event names, times and output places: it is the user's
// alone. Its name is followed only through links the database's rule allows,
// it is created 0600 (SQLite gives its journals the file's mode), and a file
// or journal that others could read is made private.
int prepare_private_file(std::string* target) {
    static const char* const journals[] = {"-wal", "-shm", nullptr};
    int tightened = 0;
    const int rc = svc_private_file(store.path, journals, target, &tightened);
    if (rc != 0) {
        note_once("Run history \"" + store.path + "\" not used: " + svc_last_failure());
        return FILE_REFUSED;
    }
    if (tightened > 0)
        note_errorf(COND_HISTORY, "Run history \"%s\" was open to other users; now only yours (0600).",
                    store.path.c_str());
    return 0;
}

// Runs a dead agent left open whose programs run on (set-user-ID ones),
// for the agent to take up (hist_take_runs_left_running).
std::vector<left_running> runs_left_running;

// The process groups of the runs a dead agent left open, ended: SIGKILL to
// each that is still that run's (see svc_end_stale_group). One the agent
// may not end stays open, and is kept for the agent to take up.
void end_open_runs() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(store.db,
                           "SELECT pid, started, id, event, manual FROM runs"
                           " WHERE result = 'running' AND pid IS NOT NULL",
                           -1, &s, nullptr) != SQLITE_OK)
        return;
    runs_left_running.clear();
    while (sqlite3_step(s) == SQLITE_ROW) {
        bool runs_on = false;
        svc_end_stale_group(sqlite3_column_int(s, 0), sqlite3_column_int64(s, 1), &runs_on);
        const unsigned char* event = sqlite3_column_text(s, 3);
        if (runs_on && event != nullptr)
            runs_left_running.push_back({sqlite3_column_int64(s, 2), reinterpret_cast<const char*>(event),
                                         sqlite3_column_int(s, 0), sqlite3_column_int64(s, 1),
                                         sqlite3_column_int(s, 4) != 0});
    }
    sqlite3_finalize(s);
}

// Every open run but those whose programs run on was cut off by the dead
// agent's end.
int mark_interrupted() {
    std::string sql = "UPDATE runs SET result = 'interrupted', pid = NULL WHERE result = 'running'";
    for (const left_running& run : runs_left_running) sql += " AND id <> " + std::to_string(run.id);
    return execute(sql.c_str());
}

// Opens the file and makes it ready. The SQLite code of the first failure.
int open_file() {
    svc_make_parent_dirs(store.path);
    std::string target;
    if (int rc = prepare_private_file(&target)) return rc;
    int rc = sqlite3_open_v2(
        target.c_str(), &store.db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_extended_result_codes(store.db, 1);
    sqlite3_busy_timeout(store.db, BUSY_TIMEOUT_MS);
    std::string mode, check;
    // WAL with NORMAL sync: a commit survives the agent being killed at any
    // moment; only a crash of the whole system may lose the newest runs.
    if ((rc = query_text("PRAGMA journal_mode = WAL", &mode)) != SQLITE_OK) return rc;
    if ((rc = execute("PRAGMA synchronous = NORMAL")) != SQLITE_OK) return rc;
    if ((rc = query_text("PRAGMA quick_check", &check)) != SQLITE_OK) return rc;
    if (check != "ok") return SQLITE_CORRUPT;
    if ((rc = migrate()) != SQLITE_OK) return rc;
    if ((rc = prepare_statements()) != SQLITE_OK) return rc;
    // Runs the last agent did not see end were cut off by its end; what is
    // left of their programs goes with them.
    end_open_runs();
    if ((rc = mark_interrupted()) != SQLITE_OK) return rc;
    return count_runs();
}

// Renames the file and its journal files out of the way; false when the
// file itself could not be moved.
bool move_aside() {
    const std::string aside = store.path + ".corrupt-" + std::to_string(svc_time_now());
    if (dos_move(store.path.c_str(), aside.c_str()) != 0) return false;
    for (const char* journal : {"-wal", "-shm"})
        dos_move((store.path + journal).c_str(), (aside + journal).c_str());
    note_errorf(COND_HISTORY, "Run history corrupt, moved to \"%s\"", aside.c_str());
    return true;
}

// Opens the history, once more over a fresh file when it was corrupt.
bool try_open() {
    store.last_attempt = svc_time_now();
    int rc = open_file();
    if (is_corrupt(rc)) {
        close_store();
        if (!move_aside()) {
            note_once(describe("corrupt and cannot be moved aside", rc));
            return false;
        }
        rc = open_file();
    }
    if (rc != SQLITE_OK) {
        if (rc != LAYOUT_TOO_NEW && rc != FILE_REFUSED) note_once(describe("can't open", rc));
        close_store();
        return false;
    }
    store.last_note.clear();
    return true;
}

// Whether the history is open, trying to open it again now and then.
bool ready() {
    if (store.db != nullptr) return true;
    if (store.path.empty()) return false;
    if (svc_time_now() - store.last_attempt < REOPEN_INTERVAL_S) return false;
    return try_open();
}

// After a failed statement: a corrupt file is replaced at once, anything
// else (locked, disk full, read-only) is noted and the history stays open.
void failed(const char* what, int rc) {
    note_once(describe(what, rc));
    if (is_corrupt(rc)) {
        close_store();
        store.last_attempt = 0;
        if (move_aside()) try_open();
    }
}

void succeeded() { store.last_note.clear(); }

// A statement that records a run. Test builds can make it fail as a full
// disk or a failing device would (the "histwrite" fault).
int record_statement(sqlite3_stmt* s) {
    if (int error = svc_fault(SVC_HISTORY_WRITE)) {
        sqlite3_reset(s);
        return error == ENOSPC || error == EDQUOT ? SQLITE_FULL : SQLITE_IOERR;
    }
    return run_statement(s);
}

// Whether runs are being lost: the newest runs the file holds are then not
// the newest runs, and readers are told the history is unavailable rather
// than given an old answer (a client waiting for a run would wait for ever).
// A minute after the last loss, reads are tried again.
bool losing_runs() {
    return store.unrecorded_at != 0 && svc_time_now() - store.unrecorded_at < REOPEN_INTERVAL_S;
}

void run_not_recorded(const char* what, int rc) {
    failed(what, rc);
    store.unrecorded_at = svc_time_now();
}

void bind_text(sqlite3_stmt* s, int index, const char* text) {
    sqlite3_bind_text(s, index, text, -1, SQLITE_TRANSIENT);
}

// ---- The cache of last runs ---------------------------------------------------

std::string cache_key(const char* name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

// Forgets it all: it is read whole again when next asked.
void cache_drop() {
    store.last_runs.clear();
    store.last_runs_whole = false;
}

void cache_put(const char* name, const run_record& run) {
    if (!store.last_runs_whole) return;
    const std::string key = cache_key(name);
    store.last_runs[key] = run;
}

// Ends of runs the file did not take when they came, oldest first.
struct pending_end {
    int64_t id;
    time_value end;
    run_result result;
    int32_t code;
    int64_t output_end;
    bool has_kept;
    std::string kept;
    bool has_block;
    run_output block;
};
std::vector<pending_end> pending_ends;

// The last run in memory of the row's event (its name as `key`, "" when not
// known: then found by its id) ends as `e` says.
void cache_end(const pending_end& e, const std::string& key) {
    auto last = store.last_runs.find(key);
    if (key.empty())
        last = std::find_if(store.last_runs.begin(), store.last_runs.end(),
                            [&](const auto& entry) { return entry.second.id == e.id; });
    if (last == store.last_runs.end() || last->second.id != e.id) return;
    last->second.ended = true;
    last->second.end = e.end;
    last->second.result = uint8_t(e.result);
    last->second.code = e.code;
}

// Writes one end: SQLITE_DONE with the row's event as it is named now in
// *key, or the failure's code.
int write_end(const pending_end& e, std::string* key) {
    sqlite3_stmt* s = statement(statement_index("end"));
    sqlite3_bind_int64(s, 1, e.id);
    sqlite3_bind_int64(s, 2, e.end);
    sqlite3_bind_text(s, 3, run_result_name(e.result), -1, SQLITE_STATIC);
    if (e.code != RUN_NO_CODE) sqlite3_bind_int(s, 4, e.code);
    if (e.output_end >= 0) sqlite3_bind_int64(s, 5, e.output_end);
    if (e.has_kept) sqlite3_bind_blob64(s, 6, e.kept.data(), e.kept.size(), SQLITE_TRANSIENT);
    if (e.has_block) {
        sqlite3_bind_int64(s, 7, int64_t(e.block.log_device));
        sqlite3_bind_int64(s, 8, int64_t(e.block.log_inode));
        sqlite3_bind_int64(s, 9, e.block.start);
    }
    int rc = SQLITE_DONE;
    if (int error = svc_fault(SVC_HISTORY_WRITE)) {
        rc = error == ENOSPC || error == EDQUOT ? SQLITE_FULL : SQLITE_IOERR;
    } else {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            *key = cache_key(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            rc = sqlite3_step(s);
        }
    }
    sqlite3_reset(s);
    return rc;
}

// Writes the ends kept, as far as the file takes them: the code of the
// first failure, or SQLITE_DONE when none is left.
int write_pending_ends() {
    while (!pending_ends.empty()) {
        std::string key;
        if (const int rc = write_end(pending_ends.front(), &key); rc != SQLITE_DONE) return rc;
        cache_end(pending_ends.front(), key);
        pending_ends.erase(pending_ends.begin());
    }
    return SQLITE_DONE;
}

run_record read_run(sqlite3_stmt* s);

// Reads every event's newest run; false (and nothing kept) after a failure.
bool cache_fill() {
    if (store.last_runs_whole) return true;
    cache_drop();
    sqlite3_stmt* s = statement(statement_index("last runs"));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const run_record run = read_run(s);
        const std::string key =
            cache_key(reinterpret_cast<const char*>(sqlite3_column_text(s, AFTER_RUN_COLUMNS)));
        store.last_runs[key] = run;
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        cache_drop();
        failed("can't read runs", rc);
        return false;
    }
    store.last_runs_whole = true;
    return true;
}

run_record read_run(sqlite3_stmt* s) {
    run_record run{};
    run.id = sqlite3_column_int64(s, 0);
    run.due = sqlite3_column_int64(s, 1);
    run.start = sqlite3_column_int64(s, 2);
    run.ended = sqlite3_column_type(s, 3) != SQLITE_NULL;
    run.end = run.ended ? sqlite3_column_int64(s, 3) : 0;
    const unsigned char* result = sqlite3_column_text(s, 4);
    run.result = uint8_t(run_result_of_name(result ? reinterpret_cast<const char*>(result) : ""));
    run.code = sqlite3_column_type(s, 5) == SQLITE_NULL ? RUN_NO_CODE : sqlite3_column_int(s, 5);
    run.manual = sqlite3_column_int(s, 6) != 0;
    const int64_t try_number = sqlite3_column_int64(s, 7);
    if (try_number > 1 && try_number <= 255) {
        run.try_number = uint8_t(try_number);
        run.tries = uint8_t(std::clamp<int64_t>(sqlite3_column_int64(s, 8), try_number, 255));
    }
    return run;
}

int64_t deleted_rows() { return sqlite3_changes64(store.db); }

// Keeps the file within its bounds: once past max_runs, it goes down by a
// hundredth of them at a time, first runs beyond the newest kept of their
// event, then the oldest of all.
void prune() {
    const history_limits& limits = store.limits;
    if (store.run_count <= limits.max_runs) return;
    const int64_t batch = limits.max_runs / 100 > 0 ? limits.max_runs / 100 : 1;
    int64_t excess = store.run_count - (limits.max_runs - batch);
    if (excess > store.run_count) excess = store.run_count;
    sqlite3_stmt* s = statement(statement_index("prune beyond kept"));
    sqlite3_bind_int64(s, 1, limits.keep_per_event > 0 ? limits.keep_per_event - 1 : 0);
    sqlite3_bind_int64(s, 2, excess);
    int rc = run_statement(s);
    if (rc == SQLITE_OK) {
        store.run_count -= deleted_rows();
        excess -= deleted_rows();
        if (excess > 0) {
            s = statement(statement_index("prune oldest"));
            sqlite3_bind_int64(s, 1, excess);
            if ((rc = run_statement(s)) == SQLITE_OK) store.run_count -= deleted_rows();
        }
    }
    // An event's newest run may have gone with the oldest.
    cache_drop();
    if (rc != SQLITE_OK) failed("can't remove old runs", rc);
}

// The id for a new row: `id` when it is one handed out already, else the next.
int64_t id_for(int64_t id) { return id > 0 ? id : ++store.last_id; }

// An insert of a new run, its id bound; its id or 0.
int64_t insert_run(sqlite3_stmt* s, const char* name) {
    int rc = record_statement(s);
    if (rc != SQLITE_OK) {
        std::string what = std::string("run of \"") + name + "\" not recorded";
        run_not_recorded(what.c_str(), rc);
        return 0;
    }
    succeeded();
    store.unrecorded_at = 0;
    ++store.run_count;
    const int64_t id = sqlite3_last_insert_rowid(store.db);
    prune();
    return id;
}

}  // namespace

void hist_open(const char* path, history_limits limits) {
    close_store();
    store.path = path;
    store.limits = limits;
    store.last_note.clear();
    store.unrecorded_at = 0;
    if (!store.path.empty()) try_open();
}

void hist_close() {
    close_store();
    store.path.clear();
}

bool hist_available() { return ready(); }

int64_t hist_new_run_id() { return ready() ? id_for(0) : 0; }

int64_t hist_record_start(const char* name, time_value due, time_value start, bool manual,
                          const run_output* output, run_start_facts facts) {
    changes_run();
    if (!ready()) return 0;
    write_pending_ends();
    const int tries = std::max(1, facts.tries);
    const int try_number = std::max(1, facts.try_number);
    sqlite3_stmt* s = statement(statement_index("start"));
    sqlite3_bind_int64(s, 1, id_for(facts.id));
    bind_text(s, 2, name);
    sqlite3_bind_int64(s, 3, due);
    sqlite3_bind_int64(s, 4, start);
    sqlite3_bind_int(s, 5, manual ? 1 : 0);
    if (output != nullptr) {
        sqlite3_bind_int64(s, 6, int64_t(output->log_device));
        sqlite3_bind_int64(s, 7, int64_t(output->log_inode));
        sqlite3_bind_int64(s, 8, output->start);
    }
    if (facts.pid > 0) sqlite3_bind_int(s, 9, facts.pid);
    sqlite3_bind_int(s, 10, try_number);
    sqlite3_bind_int(s, 11, tries);
    const int64_t id = insert_run(s, name);
    if (id != 0) {
        run_record run{id, due, start, 0, RUN_RUNNING, manual, false, RUN_NO_CODE};
        if (try_number > 1)
            run.try_number = uint8_t(std::min(try_number, 255)), run.tries = uint8_t(std::min(tries, 255));
        cache_put(name, run);
    }
    return id;
}

void hist_record_end(int64_t id, time_value end, run_result result, int32_t code, int64_t output_end,
                     const std::string* kept, const run_output* block) {
    changes_run();
    if (id == 0) return;
    // Kept until the file takes it: a row left "running" would read as
    // interrupted at the next start. The last runs in memory have it at once.
    pending_end e{id,
                  end,
                  result,
                  code,
                  output_end,
                  kept != nullptr,
                  kept != nullptr ? *kept : "",
                  block != nullptr,
                  block != nullptr ? *block : run_output{}};
    pending_ends.push_back(std::move(e));
    cache_end(pending_ends.back(), "");
    if (!ready()) return;
    if (const int rc = write_pending_ends(); rc != SQLITE_DONE) {
        run_not_recorded("end of a run not recorded (kept to write later)", rc);
        return;
    }
    succeeded();
    store.unrecorded_at = 0;
}

int64_t hist_record_skip(const char* name, time_value due, time_value when, const run_output* line,
                         run_result result) {
    changes_run();
    if (!ready()) return 0;
    sqlite3_stmt* s = statement(statement_index("skip"));
    sqlite3_bind_int64(s, 1, id_for(0));
    bind_text(s, 2, name);
    sqlite3_bind_int64(s, 3, due);
    sqlite3_bind_int64(s, 4, when);
    sqlite3_bind_text(s, 9, run_result_name(result), -1, SQLITE_STATIC);
    if (line != nullptr) {
        sqlite3_bind_int64(s, 5, int64_t(line->log_device));
        sqlite3_bind_int64(s, 6, int64_t(line->log_inode));
        sqlite3_bind_int64(s, 7, line->start);
        if (line->end >= 0) sqlite3_bind_int64(s, 8, line->end);
    }
    const int64_t id = insert_run(s, name);
    if (id != 0) cache_put(name, {id, due, when, when, result, false, true, RUN_NO_CODE});
    return id;
}

int hist_agent_alive(time_value* alive) {
    if (!ready()) return -1;
    sqlite3_stmt* s = statement(statement_index("alive"));
    const int rc = sqlite3_step(s);
    const bool known = rc == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL;
    if (known) *alive = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    if (rc != SQLITE_ROW) {
        failed("can't read when the agent last ran", rc);
        return -1;
    }
    return known ? 1 : 0;
}

void hist_set_agent_alive(time_value alive) {
    if (!ready()) return;
    int rc = execute("BEGIN");
    if (rc == SQLITE_OK) rc = run_statement(statement(statement_index("forget alive")));
    if (rc == SQLITE_OK) {
        sqlite3_stmt* s = statement(statement_index("set alive"));
        sqlite3_bind_int64(s, 1, alive);
        rc = run_statement(s);
    }
    if (rc == SQLITE_OK) rc = execute("COMMIT");
    if (rc != SQLITE_OK) {
        execute("ROLLBACK");
        failed("can't note that the agent runs", rc);
    }
}

int hist_kept_output(const char* name, int64_t id, std::string* kept) {
    if (!ready()) return -1;
    sqlite3_stmt* s = statement(statement_index("kept output"));
    bind_text(s, 1, name);
    sqlite3_bind_int64(s, 2, id);
    int rc = sqlite3_step(s);
    int found = 0;
    if (rc == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
        const void* bytes = sqlite3_column_blob(s, 0);
        kept->assign(static_cast<const char*>(bytes), std::size_t(sqlite3_column_bytes(s, 0)));
        found = 1;
    } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        found = -1;
    }
    sqlite3_reset(s);
    if (found < 0) failed("can't read a run's output", rc);
    return found;
}

int hist_last_run(const char* name, run_record* run) { return hist_page(name, 0, run, 1); }

int hist_last_run_kept(const char* name, run_record* run) {
    if (!ready() || losing_runs() || !cache_fill()) return -1;
    const auto found = store.last_runs.find(cache_key(name));
    if (found == store.last_runs.end()) return 0;
    *run = found->second;
    return 1;
}

int hist_page(const char* name, int64_t before, run_record* runs, int room) {
    if (!ready() || losing_runs()) return -1;
    sqlite3_stmt* s = statement(statement_index("page"));
    bind_text(s, 1, name);
    sqlite3_bind_int64(s, 2, before > 0 ? before : INT64_MAX);
    sqlite3_bind_int(s, 3, room);
    int count = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW && count < room) runs[count++] = read_run(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        failed("can't read runs", rc);
        return -1;
    }
    return count;
}

int hist_output(const char* name, int64_t id, run_record* run, run_output* output) {
    if (!ready()) return -1;
    sqlite3_stmt* s = statement(statement_index("output"));
    bind_text(s, 1, name);
    sqlite3_bind_int64(s, 2, id);
    int rc = sqlite3_step(s);
    int found = 0;
    if (rc == SQLITE_ROW) {
        *run = read_run(s);
        const int at = AFTER_RUN_COLUMNS;
        output->log_device = uint64_t(sqlite3_column_int64(s, at));
        output->log_inode = uint64_t(sqlite3_column_int64(s, at + 1));
        output->start = sqlite3_column_type(s, at + 2) == SQLITE_NULL ? -1 : sqlite3_column_int64(s, at + 2);
        output->end = sqlite3_column_type(s, at + 3) == SQLITE_NULL ? -1 : sqlite3_column_int64(s, at + 3);
        found = 1;
    } else if (rc != SQLITE_DONE) {
        sqlite3_reset(s);
        failed("can't read a run", rc);
        return -1;
    }
    sqlite3_reset(s);
    return found;
}

void hist_rename(const char* old_name, const char* new_name) {
    if (!ready()) return;
    sqlite3_stmt* s = statement(statement_index("rename"));
    bind_text(s, 1, old_name);
    bind_text(s, 2, new_name);
    int rc = run_statement(s);
    if (rc != SQLITE_OK) {
        failed("runs not renamed", rc);
        return;
    }
    // The runs go with the name; of two events' runs the newest is the last.
    const std::string from = cache_key(old_name), to = cache_key(new_name);
    const auto moved = store.last_runs.find(from);
    if (moved == store.last_runs.end() || from == to) return;
    const run_record run = moved->second;
    store.last_runs.erase(moved);
    const auto there = store.last_runs.find(to);
    if (there == store.last_runs.end() || there->second.id < run.id) store.last_runs[to] = run;
}

void hist_delete(const char* name) {
    if (!ready()) return;
    sqlite3_stmt* s = statement(statement_index("delete"));
    bind_text(s, 1, name);
    int rc = run_statement(s);
    if (rc != SQLITE_OK) {
        failed("runs not deleted", rc);
        return;
    }
    store.run_count -= deleted_rows();
    store.last_runs.erase(cache_key(name));
}

int64_t hist_run_count() { return ready() ? store.run_count : -1; }

std::vector<left_running> hist_take_runs_left_running() { return std::move(runs_left_running); }
