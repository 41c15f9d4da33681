// Runs asked for by hand that wait for their turn: the scheduler takes the
// oldest first, before any event that falls due. The queue holds the nodes
// in request order, apart from them, so a node freed must leave it first
// (run_queue_drop). Every function needs the list locked.
#pragma once

#include "agent/event_list.h"

// Queues the event to run once more; an event already waiting keeps its place.
void run_queue_add(event_node* node, time_value now);
// Takes the event off the queue, if it waits.
void run_queue_drop(const event_node* node);
bool run_queue_waiting();
bool run_queue_holds(const event_node* node);
// The event that has waited longest, taken off the queue, and when it was
// asked for; null when none waits.
event_node* run_queue_take(time_value* queued_at);
