// The scheduler: the alarm of the first event due, and the turn of the
// agent's loop that starts what is due as far as /JOBS= allows, skips what
// may not run, and puts each event back in time order.
#pragma once

#include <string>
#include <vector>

#include "agent/event_list.h"
#include "agent/event_loop.h"
#include "event/run_record.h"

// Makes the alarm; before the loop starts.
void schedule_init();
// At start, after the database and the history: makes up the runs that
// events with a deadline missed while the agent was not running.
// `with_deadline` holds at least every enabled event with a deadline, in any
// order (db_read gives them), so that the whole list need not be walked.
void schedule_missed_at_start(std::vector<event_node*> with_deadline);
// At start, after the retries are planned again: the last minute of each
// event without a deadline that passed after `alive`, the last moment an
// agent was known to run, is recorded once as missed ("the agent was not
// running").
void schedule_missed_while_down(time_value alive);
// Tells the history that the agent runs now (each turn does; the stop too).
void schedule_note_alive();
// At start, after that: every event with an "At: start" row is due now.
void schedule_at_start();
// The list changed (or a run by hand was asked for): look at it again.
void schedule_changed();
// The same from code that may run after the turn and before the loop's wait
// (the system bus's signals, read during a call): the wait ends at once.
void schedule_changed_outside();
// For the loop's wait: now when a turn is wanted that the last turn did not
// take (svc_monotonic_ms), else 0.
int64_t schedule_next_limit_ms();
// A program of the node has ended with `result`, or could not start
// (agent/runs.h): look at the list again, and plan a retry of a failed
// scheduled run.
// Each occurrence that is due but waits for its group or its conditions,
// with the minute it stands for and why, as the turn would decide now.
void schedule_each_waiting(void (*put)(const event_node* node, time_value since, const std::string& reason,
                                       void* context),
                           void* context);
void schedule_run_ended(event_node* node, bool by_hand, run_result result, int try_number, time_value due);
// Whether the node's action runs now, since when and whether by hand.
bool scheduler_running(const event_node* node, time_value* since, bool* by_hand);
// The alarm's descriptors for the loop.
void schedule_sources(loop_sources& sources);
// One turn of the loop: a set of the clock is handled, then, unless the
// agent is stopping, what is due starts as far as the slots allow. Arms the
// alarm and returns the wall-clock moment (ms) of the next look.
int64_t schedule_turn(bool stopping);
void set_priority(int thread_id, int priority_class, int value);
