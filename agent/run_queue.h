// Runs asked for by hand that wait for their turn: the scheduler takes the
// oldest first, before any event that falls due. The mark lives on the node
// (event_node::queued), so a deleted event leaves the queue with its node.
// Every function needs the list locked.
#pragma once

#include "agent/event_list.h"

// Queues the event to run once more; an event already waiting keeps its place.
void run_queue_add(event_node* node, time_value now);
// Takes the event off the queue, if it waits.
void run_queue_drop(event_node* node);
// Whether a run may be waiting (a deleted event can leave a false yes, which
// the next run_queue_take clears).
bool run_queue_waiting();
// The event that has waited longest, taken off the queue; null when none.
event_node* run_queue_take();
