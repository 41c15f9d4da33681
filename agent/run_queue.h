// Runs asked for by hand that wait for their turn: the scheduler takes the
// oldest first, before any event that falls due. The queue is a chain
// through the nodes (run_queue, agent/event_list.h), which a node leaves
// when it is freed.
#pragma once

#include "agent/event_list.h"

// Queues the event to run once more; an event already waiting keeps its place.
void run_queue_add(event_node* node, time_value now);
// Takes the event off the queue, if it waits.
void run_queue_drop(event_node* node);
bool run_queue_waiting();
bool run_queue_holds(const event_node* node);
