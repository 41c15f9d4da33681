// The run history: every run of every event, how it ended and where its
// output lies in the log, kept in an SQLite file beside the event database.
// All SQL of the agent lives behind these functions. A history that cannot
// be opened or written never stops a run: the problem is noted once, the
// calls report it (-1, 0 or false), and events go on running without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/timeconv.h"
#include "event/run_record.h"

// How much is kept: at least `keep_per_event` newest runs of each event, and
// never more than `max_runs` in all; older runs go first.
struct history_limits {
    int64_t max_runs;
    int keep_per_event;
};
constexpr history_limits HISTORY_LIMITS = {100000, 100};

// Where a run's output lies: the log file (device and inode) and the byte
// range from just after its start line to just before the line that follows
// the program's end.
struct run_output {
    uint64_t log_device;
    uint64_t log_inode;
    int64_t start;
    int64_t end;  // -1 while the run goes on
};

// Opens the history at a host path, creating it (and its directory) when
// missing and bringing an older layout up to date. A file that is not a
// history (corrupt) is renamed to "<path>.corrupt-<seconds>", with its
// journal files, and a new one started. Failures are noted, never raised;
// later calls try to open it again at most once a minute.
void hist_open(const char* path, history_limits limits = HISTORY_LIMITS);
void hist_close();
// Whether the history is open now.
bool hist_available();

// What a run's start row holds beside its event and times: the id handed
// out for it (0: the next), the process id of its program (0: none; an
// agent that finds the run still open after a crash ends what is left of
// its process group), and for a retry its try (2 for the first retry) of at
// most `tries` (0: the only try).
struct run_start_facts {
    int64_t id;
    int pid;
    int try_number;
    int tries;
};

// The id the next run will have, handed out now so that its program can be
// told it before its row is written; 0 when the history is unavailable.
int64_t hist_new_run_id();
// A run that starts, in one statement: its id, or 0 when it could not be
// recorded.
int64_t hist_record_start(const char* name, time_value due, time_value start, bool manual,
                          const run_output* output, run_start_facts facts = {});
// How run `id` ended, in one statement: `output_end` is where its output
// stops in the log; `kept`, when given, what it wrote as kept (see
// agent/runs.h), and `block` where that lies in the log when it went there
// as one block at the end.
void hist_record_end(int64_t id, time_value end, run_result result, int32_t code, int64_t output_end,
                     const std::string* kept = nullptr, const run_output* block = nullptr);
// The kept output of run `id` of the event: 1 with *kept filled, 0 when the
// run has none kept (it ran before output was kept, or it runs now), -1
// when unavailable.
int hist_kept_output(const char* name, int64_t id, std::string* kept);
// An occurrence that was not run, recorded as ended at `when` in one
// statement, with where its log line lies (`line` null: not known): skipped, or missed while no
// agent ran (RUN_MISSED).
int64_t hist_record_skip(const char* name, time_value due, time_value when, const run_output* line = nullptr,
                         run_result result = RUN_SKIPPED);
// The last moment an agent of this history was known to run: 1 with *alive
// set, 0 when none has said (a history older than the note), -1 when
// unavailable. And noting it.
int hist_agent_alive(time_value* alive);
void hist_set_agent_alive(time_value alive);

// The open runs of a dead agent whose programs run on after its end
// (set-user-ID programs, which the kernel spares and the user may not end):
// found when the history is opened and left open there; each once.
struct left_running {
    int64_t id;
    std::string event;
    int group;
    time_value started;
    bool manual;
};
std::vector<left_running> hist_take_runs_left_running();

// The newest run of the event: 1 with *run filled, 0 when it has none, -1
// when the history is unavailable (also for a minute after a run could not
// be recorded, when the newest runs it holds are not the newest).
int hist_last_run(const char* name, run_record* run);
// hist_last_run from a copy of every event's newest run that the history
// keeps in memory (read whole at the first call, then kept up to date), so
// that a page of status rows costs no query: the same answers.
int hist_last_run_kept(const char* name, run_record* run);
// Up to `room` runs of the event with ids below `before` (0: all), newest
// first. The count, or -1 when the history is unavailable.
int hist_page(const char* name, int64_t before, run_record* runs, int room);
// Where the output of run `id` of the event lies: 1 with *output (and *run)
// filled, 0 when the event has no such run, -1 when unavailable.
int hist_output(const char* name, int64_t id, run_record* run, run_output* output);

// The event's runs go with it when it is renamed. A deleted event keeps them
// (an undo, or an add under its name, finds them); hist_delete removes them.
void hist_rename(const char* old_name, const char* new_name);
void hist_delete(const char* name);

// Runs held now (for tests and benchmarks); -1 when unavailable.
int64_t hist_run_count();
