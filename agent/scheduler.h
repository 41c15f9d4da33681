// The scheduler thread: sleeps until the first event is due, runs its action
// at the event's priority, logs it, and schedules the event again.
#pragma once

#include <vector>

#include "agent/event_list.h"

// Makes the alarm the thread sleeps on; before the thread starts.
void schedule_init();
// At start, after the database and the history: makes up the runs that
// events with a deadline missed while the agent was not running.
// `with_deadline` holds at least every enabled event with a deadline, in any
// order (db_read gives them), so that the whole list need not be walked.
void schedule_missed_at_start(std::vector<event_node*> with_deadline);
// Wakes the thread to look at the list again: after every change of it.
void schedule_changed();
// Whether the node's action runs now, since when and whether by hand. The
// list must be locked.
bool scheduler_running(const event_node* node, time_value* since, bool* by_hand);
void schedule_events();  // the thread's entry; never returns
void action(event_node* node);
void action_run(event_node* node);
void set_priority(int thread_id, int priority_class, int value);
