// Two search trees threaded through the nodes of the event list: one in the
// list's own order (time, then insertion), one by name (compare_nocase), so
// that inserting a node and finding an event by name never walk the list.
// Only event_insert, event_insert_all and event_unlink change them.
#pragma once

#include <cstddef>

#include "agent/event_list.h"

// Enters a linked node whose next_time and event are set, after every node
// entered before it.
void index_add(event_node* node);
// Takes the node out of the trees: the node before it in list order, or
// null when it was the first.
event_node* index_remove(event_node* node);
// Enters `count` nodes chained through their next links, whose next_time and
// event are set, into empty trees at once, numbered in chain order (as that
// many index_add calls would number them), and relinks them (their next
// links) in list order. Returns the first of them in that order.
event_node* index_build(event_node* chain, std::size_t count);

// The last node in list order whose next_time is not later than `t`, or null:
// a node inserted with time t goes right after it.
event_node* index_last_not_after(time_value t);
// The first node in list order whose name equals `name` without regard to
// case, or null.
event_node* index_first_named(const char* name);
// Of the nodes whose name is the smallest name greater than `name`, the first
// in list order; null when no name is greater.
event_node* index_next_named(const char* name);
// Hands `take` the nodes index_next_named would give, one after another
// from `name` on ("" for the first), until it returns false or none is left:
// one search, then a step a node.
void index_each_named_after(const char* name, bool (*take)(event_node* node, void* context), void* context);
