// Following runs as they go (RQ_FOLLOW): one connection that stays open, on
// which the agent writes each running program's output and each run's end.
#pragma once

#include "protocol/follow.h"

// Called for each message of the stream; returns 1 to go on, 0 to stop.
using agent_follow_sink = int (*)(const follow_message& message, void* context);

// Follows the runs of the event `name` ("" for every event) until `put`
// says stop or the agent ends the stream. True when put stopped it; false
// after a note (no agent, an unknown event, an agent that cannot follow,
// the agent gone).
bool agent_follow(const char* name, agent_follow_sink put, void* context);
