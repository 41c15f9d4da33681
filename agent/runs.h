// The programs that run now: each started as a watched child (the start line
// logged, the run recorded), its output read from its pipe, its time limit
// and a stop kept (SIGTERM to its process group, SIGKILL ten seconds later),
// and its end learnt from its pidfd, then logged and recorded. Nothing here
// waits for a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/event_list.h"
#include "agent/event_loop.h"
#include "agent/run_history.h"
#include "event/run_record.h"
#include "protocol/running.h"

constexpr int64_t RUN_KILL_AFTER_MS = 10000;  // from SIGTERM to SIGKILL

// Starts the node's action: a program of its event, run beside the agent.
// `due` is the minute it stands for (for a run by hand, when it was asked
// for). True when a program now runs; false when nothing could start (the
// reason is noted and the run recorded as failed). The node may change or go
// while the program runs: the run keeps what it started with.
// `try_number` is 1 for an occurrence's run, 2 and up for its retries.
bool run_start(event_node* node, time_value due, bool by_hand, int try_number = 1);
// Takes up a run the last agent left open whose program runs on after its
// end (agent/run_history.h): it counts as the node's running program, a
// stop signals its group as far as the user may, and its end, seen when
// the group has gone, is recorded as interrupted (or stopped).
void runs_take_up(event_node* node, const left_running& left);
// Between these, run_start only begins each program (it holds its slot and
// counts as running) and the programs go to their exec side by side;
// runs_batch_end waits for each in the order begun and ends as failed those
// that could not start.
void runs_batch_begin();
void runs_batch_end();
// How many programs run now.
int runs_active();
// Whether a program of the node runs now, since when and whether by hand.
bool run_of(const event_node* node, time_value* since, bool* by_hand);
// Calls `put` with the node of each running program.
void runs_each_node(void (*put)(const event_node* node, void* context), void* context);
// Calls `put` for each running program, by growing history id.
void runs_each(void (*put)(const running_entry* entry, void* context), void* context);
// What the running run of history id `history_id` has written so far, as the
// history will keep it; false when no such run runs.
bool runs_output_so_far(int64_t history_id, std::string* text);
// Asks to end the node's running program (SIGTERM to its group, SIGKILL
// later). False when none runs.
bool runs_stop(const event_node* node);
// Ends every running program in the same way, each recorded as stopped,
// SIGKILL after `grace_ms`: for the agent's own end.
void runs_stop_all(int64_t grace_ms);
// SIGKILL to the group of every program still running: the agent ends now.
void runs_kill_all();

// The loop's side: the descriptors to watch, the earliest time limit
// (svc_monotonic_ms; 0 for none), what to do when it has come. A run that
// ended, or could not start, is told to the scheduler (schedule_run_ended)
// after it is logged, with how it ended.
void runs_sources(loop_sources& sources);
int64_t runs_next_limit_ms();
void runs_on_limits(int64_t now_ms);
