// Retries of a failed run: an event with a "Retry" row whose scheduled run
// ends other than ok runs again its minutes later, at most its count of
// times, each try a run of its own. A stop by hand, a disable, a delete or
// the event's next occurrence coming first ends them; a try waits for a free
// slot and never runs beside the event's own program. The planned try is
// kept on the node (node_schedule) and the node in the planned_tries chain.
#pragma once

#include "agent/event_list.h"
#include "common/timeconv.h"
#include "event/run_record.h"

// A run of the node has ended with `result`; `try_number` is 1 for the
// scheduled run, 2 for its first retry and so on. Plans the next try when
// the event has one left (logging "Retry 2 of 3 of "NAME" in 5 min").
void retry_after(event_node* node, run_result result, int try_number, time_value due, time_value now);
// The earliest planned try, or TIME_NEVER.
time_value retries_next();
// The node's planned try, if any, is dropped.
void retry_cancel(event_node* node);
// At the agent's start, after the history is open: plans again the tries
// that a stopped or killed agent had planned, from each retried event's
// newest run (a failed scheduled run or try with tries left), at once when
// the try's time went by meanwhile; one whose event's next occurrence came
// first is logged as not made.
void retries_rebuild(time_value now);
// The try number of the node's planned try, 0 when none is planned.
int retry_planned(const event_node* node);
