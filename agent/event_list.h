// The agent's event list, kept in ascending order of next occurrence. Only
// the agent's loop thread touches it.
#pragma once

#include <cstddef>

#include "common/os2svc.h"
#include "common/timeconv.h"
#include "event/event.h"

struct event_node {
    event_node* next;
    event_node* prev;
    time_value next_time;  // TIME_NEVER when the event never occurs again
    ::event* event;        // owned by the node
    // The search trees beside the list (agent/event_index.h), kept by
    // event_insert and event_unlink. What a search reads at each node lies
    // close together.
    uint64_t order;  // insertions before this one: equal times keep it; its hash weighs the node
    event_node* time_left;
    event_node* time_right;
    uint64_t name_key;  // the name's first bytes, folded: most comparisons stop here
    event_node* name_left;
    event_node* name_right;
    // What the scheduler keeps of running, queued and past runs lies apart
    // (agent/scheduler.h, run_queue.h, last_due.h): few events have any.
};

extern event_node* event_list;  // the first node, null when empty

// A new node for `ev` (which it then owns), not yet in the list; `caller`
// names who asked, for an allocation failure.
event_node* event_node_new(const char* caller, ::event* ev);
// Releases a node out of the list and its record, wherever they were made,
// and what the scheduler keeps about the node apart from it.
void event_node_free(event_node* node);
// Releases a record taken off its node, wherever it was made.
void event_record_free(::event* ev);

event_node* event_find(const char* name);
// Of the events with the smallest name greater than `name` (compare_nocase),
// the first in list order; null when there is none. "" gives the smallest.
event_node* event_find_next(const char* name);
void event_insert(event_node* node);  // computes next_time from now, links in time order
// event_insert for `count` nodes chained through their next links, in chain
// order, done at once: an empty list is sorted and its trees built in one
// pass each instead of one descent per node, without an array of the nodes.
void event_insert_all(event_node* chain, std::size_t count);
// Links the node in time order with `next_time` as given.
void event_insert_at(event_node* node, time_value next_time);
// The node's next occurrence after the minute of `from`: TIME_NEVER for a
// disabled event.
time_value event_next_time(const event_node* node, time_value from);
void event_unlink(event_node* node);
