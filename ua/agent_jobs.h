// Requests to the agent off the window thread. A job is a plain record of what
// to ask and room for the answer; it runs on the worker thread of its lane and
// comes back to the window that asked as WM_AGENT_DONE (first parameter: the
// job), so the window keeps drawing and answering while the agent is busy.
// The waiting lane carries the requests that wait while the agent runs a
// program; the at-once lane those the agent answers at once (status, history,
// output), so the window can ask what it waits for meanwhile; the watch lane
// the long poll for changes, which waits by design and so delays no other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/timeconv.h"
#include "event/event.h"
#include "protocol/changes.h"
#include "protocol/retries.h"
#include "protocol/running.h"
#include "protocol/runs.h"
#include "protocol/waiting.h"
#include "ua/pm.h"

constexpr uint16_t WM_AGENT_DONE = WM_USER + 1;  // first: the agent_job that ended

enum job_kind : int16_t {
    JOB_LIST,     // every event, on one connection
    JOB_GET,      // the event called `name`
    JOB_ADD,      // add `ev`, then the names again when it was accepted
    JOB_MODIFY,   // replace `name` by `ev`, then the names again
    JOB_DELETE,   // delete `name` (got first into `ev`), then the names again
    JOB_STATUS,   // the status of every event, and every program that runs now
    JOB_HISTORY,  // the recent runs of `name`, newest first
    JOB_OUTPUT,   // the output of run `run_id` of `name`
    JOB_RUN_NOW,  // run `name` now
    JOB_ENABLE,   // enable `name`
    JOB_DISABLE,  // disable `name`
    JOB_STOP,     // end the running program of `name`
    JOB_WATCH,    // wait until the agent's counters differ from `changes`, then its counters
    JOB_KINDS
};

enum job_lane : int16_t { LANE_WAITING, LANE_AT_ONCE, LANE_WATCH, LANES };

struct job_note {
    int16_t code;
    std::string text;
};

struct agent_job {
    job_kind kind;
    window_handle reply_to;              // gets WM_AGENT_DONE
    std::string name;                    // the event asked about; the old name for a modify
    owned<event> ev;                     // sent by add and modify, got by get
    int16_t accepted = 0;                // a change: 1 when the agent took it
    std::vector<std::string> names;      // the list, in the agent's order
    std::vector<owned<event>> events;    // the list's events, as names
    std::vector<event_status> statuses;  // status: every event's, in name order
    std::vector<running_entry> running;  // status: every program that runs now, oldest first
    bool running_known = false;          // ... the agent told them (an older one does not)
    std::vector<planned_retry> retries;  // status: the tries planned for failed runs, by name
    std::vector<waiting_entry> waiting;  // status: the events due that wait, and why
    bool history_unavailable = false;    // status, history: the agent cannot read its history
    time_clock clock = CLOCK_STANDARD;   // status: the clock the agent counts on
    std::vector<run_record> runs;        // history
    int64_t run_id = 0;                  // output: which run
    std::string output;                  // output: its bytes as the log holds them
    bool output_whole = false;           // output: every byte came
    bool for_notification = false;       // output: for a notification of the run in `runs`
    change_counters changes = {0, 0};    // watch: the counters seen, then the agent's
    std::vector<job_note> notes;         // what the work noted, in order, not yet shown
    unsigned generation = 0;
};

// A new job of that kind for `reply_to`; hand it to job_submit.
agent_job* job_new(job_kind kind, window_handle reply_to);
// Queues the job on its lane's worker; the job belongs to the lane until it
// comes back as WM_AGENT_DONE, posted to the receiver when there is one (it
// hands the job on to reply_to while that window lives), else to reply_to.
void job_submit(agent_job* job);
void jobs_set_receiver(window_handle receiver);
// The job of a WM_AGENT_DONE, now the caller's again (job_free releases it);
// null for a job that jobs_abandon gave up, which is released here.
agent_job* job_received(msg_param first);
// Notes what the work noted, on the window thread, so that warn_error shows it.
void job_show_notes(agent_job* job);
void job_free(agent_job* job);

// Jobs submitted and not yet received, on one lane or on the two that
// answer (the watch is in flight for as long as the program follows the agent).
int jobs_in_flight(job_lane lane);
int jobs_in_flight();
// Whether a change (add, modify, delete, run now, enable, disable) is in
// flight: a second one waits.
bool job_change_in_flight();
// Forgets every job in flight: those still queued are dropped, those running
// are released when they end instead of being posted (the program is ending).
void jobs_abandon();
// Whether the workers of the two lanes that answer have nothing queued and
// nothing running. A watch of an earlier window may still wait: it only asks,
// and its answer is dropped.
bool jobs_idle();
