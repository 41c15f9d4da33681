// Pings to a monitor of events with a Ping-url row, the convention of
// healthchecks-style monitors: URL/start when a run starts, at its end URL
// for ok, URL/N for exit status N, URL/fail for any other failure, with the
// last 10 KiB of output as the body. Sent through libcurl's multi interface
// inside the agent's loop: a slow or dead monitor delays no run and no
// request. 10 s a request, 3 tries; a failure is logged once per event and
// hour, without the URL's path, query or user (its secrets).
#pragma once

#include <cstdint>
#include <string>

#include "agent/event_loop.h"
#include "event/run_record.h"

void pings_run_start(const char* name, const std::string& url);
void pings_run_end(const char* name, const std::string& url, run_result result, int32_t code,
                   const std::string& output);
// The loop's side: the monitors' sockets, the earliest time limit
// (svc_monotonic_ms; 0 for none) and what to do when it has come.
void pings_sources(loop_sources& sources);
int64_t pings_next_limit_ms();
void pings_on_limits(int64_t now_ms);
int pings_pending();
