// The agent's one loop: it waits in one place for everything that can happen
// to it (the listening sockets and the connections in hand, the scheduler's
// alarm, the time limits of connections and runs, each running program's end
// and output, the stop signal) and hands each to its small handler. No
// handler waits.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

// A descriptor the loop watches for reading (or, with POLLOUT in `events`,
// for room to write), and what to call when it is ready (or hung up).
struct loop_source {
    int fd;
    void (*ready)(void* data);
    void* data;
    short events = POLLIN;
};
using loop_sources = std::vector<loop_source>;

// Serves until a stop signal has come and everything in hand is done: the
// running programs have ended (SIGKILL after `grace_ms`) and the connections
// in hand have been answered or dropped.
void loop_run(int64_t grace_ms);
// One turn for the running programs only, waiting at most `wait_ms`: for
// callers that must see programs end without the rest of the agent (tests).
void loop_runs_turn(int64_t wait_ms);
