// The events that are due but wait instead of starting: for a place in their
// group, for their conditions, with the reason and since when, which the
// waiting request shows. The entries lie apart from the nodes, so a node
// freed must leave first (waits_forget). Only the loop thread touches them.
#pragma once

#include <string>

#include "agent/event_list.h"

struct wait_entry {
    time_value since;    // the minute the run stands for
    std::string reason;  // "group disk busy (backup since 18:30)"
};

// Notes that the node waits, for `reason`, since `since`.
void waits_set(const event_node* node, time_value since, const std::string& reason);
// The node no longer waits: it started, was skipped or was freed.
void waits_forget(const event_node* node);
// Calls `put` for each waiting event, in the order they began to wait.
void waits_each(void (*put)(const event_node* node, const wait_entry& entry, void* context), void* context);

// Why the node's group has no place for it now, or "" when it has one (or
// the node has no group): at most its Group row's number of programs of the
// events of that group run at once.
std::string group_full_reason(const event_node* node);
