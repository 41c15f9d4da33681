// Retries of a failed run: an event with a "Retry" row whose scheduled run
// ends other than ok runs again its minutes later, at most its count of
// times, each try a run of its own. A stop by hand, a disable, a delete or
// the event's next occurrence coming first ends them; a try waits for a free
// slot and never runs beside the event's own program.
#pragma once

#include "agent/event_list.h"
#include "common/timeconv.h"
#include "event/run_record.h"

// A run of the node has ended with `result`; `try_number` is 1 for the
// scheduled run, 2 for its first retry and so on. Plans the next try when
// the event has one left (logging "Retry 2 of 3 of "NAME" in 5 min").
void retry_after(event_node* node, run_result result, int try_number, time_value due, time_value now);
// Starts the tries that have come, as far as `start` can: it returns false
// when the try must wait (no slot, the event runs). A try of a node that is
// now disabled, or whose next occurrence came first, is dropped.
void retries_start(time_value now, bool (*start)(event_node* node, time_value due, int try_number));
// The earliest planned try, or TIME_NEVER.
time_value retries_next();
// The node is freed: its tries go.
void retries_forget(const event_node* node);
// At the agent's start, after the history is open: plans again the tries
// that a stopped or killed agent had planned, from each retried event's
// newest run (a failed scheduled run or try with tries left), at once when
// the try's time went by meanwhile; one whose event's next occurrence came
// first is logged as not made.
void retries_rebuild(time_value now);
// The try number of the node's planned try, 0 when none is planned.
int retry_planned(const event_node* node);
