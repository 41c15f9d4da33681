// The agent's event list, kept in ascending order of next occurrence. Only
// the agent's loop thread touches it.
#pragma once

#include <cstddef>

#include "common/os2svc.h"
#include "common/timeconv.h"
#include "event/event.h"

struct event_node;
struct run_entry;  // a running program (agent/runs.cpp)

// A node's place in a chain of nodes (the run queue, the planned tries):
// links the node carries, so that it leaves the chain when it is freed
// without a table to look it up in.
struct node_link {
    event_node* prev;
    event_node* next;
};

// What the scheduler keeps of an event's runs, in a table beside the list
// keyed by the node: it goes with the node. Most events never run while the
// agent runs, so an entry is made only when first written, and the node
// itself carries nothing of it.
struct node_schedule {
    // The minute its last scheduled run (or skip) was due since the agent
    // started, 0 for none: the guard against running a minute twice after
    // the clock is set back.
    time_value last_due;
    // A run asked for by hand that waits for its turn: when it was asked
    // for (0: none waits).
    time_value queued_at;
    // The planned try of a failed scheduled run: its number (2 for the
    // first retry; 0: none planned), when it is to run, and the minute of
    // the scheduled run it repeats.
    int retry_number;
    time_value retry_at;
    time_value retry_due;
    run_entry* run;   // its program that runs now, or null
    bool released;    // freed while its program ran: it goes when that ends
    node_link queue;  // in run_queue (agent/run_queue.h)
    node_link retry;  // in planned_tries (agent/retries.h)
};

struct event_node {
    event_node* next;      // the list links forward only (event_unlink)
    time_value next_time;  // TIME_NEVER when the event never occurs again
    ::event* event;        // owned by the node; replaced only while the node is out of the list
    // The search trees beside the list (agent/event_index.h), kept by
    // event_insert and event_unlink. What a search reads at each node lies
    // close together.
    uint64_t order;  // insertions before this one: equal times keep it; its hash weighs the node
    event_node* time_left;
    event_node* time_right;
    uint64_t name_key;  // the name's first bytes, folded: most comparisons stop here
    event_node* name_left;
    event_node* name_right;
};

// The node's schedule to write, made (all zero) on first use.
node_schedule& schedule_of(event_node* node);
// The node's schedule to read: all zero for a node that has none.
const node_schedule& schedule_seen(const event_node* node);

struct node_chain {
    node_link node_schedule::*link;
    event_node* first;
    event_node* last;
};

extern event_node* event_list;    // the first node, null when empty
extern node_chain run_queue;      // runs asked for by hand, oldest first
extern node_chain planned_tries;  // nodes with a planned try, in the order planned

void chain_append(node_chain* chain, event_node* node);  // a node not in it
void chain_remove(node_chain* chain, event_node* node);  // a node in it
bool chain_holds(const node_chain* chain, const event_node* node);

// A new node that takes `ev`, not yet in the list; `caller` names who
// asked, for an allocation failure.
event_node* event_node_new(const char* caller, owned<::event> ev);
// Releases a node out of the list and its record, wherever they were made;
// it leaves the chains it is in. A node whose program runs goes when that
// ends (event_node_run_ended).
void event_node_free(event_node* node);
// The node's program has ended: true when the node was freed meanwhile and
// has now gone.
bool event_node_run_ended(event_node* node);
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
// How many nodes in the list have a record with rows of its own world
// (has_extras): a walk that looks only at those skips the list when there
// are none, as with a million plain events at start-up.
std::size_t event_list_with_extras();
