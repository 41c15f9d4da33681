// The minute each event's last scheduled run (or skip) was due, kept for the
// events that ran since the agent started: the scheduler's guard against
// running a minute twice after the clock is set back. Apart from the nodes,
// since most events never run. Every function needs the list locked.
#pragma once

#include "agent/event_list.h"

time_value last_due_of(const event_node* node);  // 0: none
void last_due_set(const event_node* node, time_value due);
// Before the node is freed.
void last_due_forget(const event_node* node);
