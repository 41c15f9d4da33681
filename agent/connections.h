// The clients of the agent's sockets, served side by side in the agent's
// loop: each listening socket accepts as clients come, each connection's one
// request is read when it has come (a silent client is dropped after a short
// time, costing the others nothing), answered through the request table and
// closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/event_loop.h"

// A listening pipe whose clients are served with the request table.
void connections_listen(int pipe_handle);
// The descriptors to watch: the listening ones while `accepting`, and the
// connections in hand.
void connections_sources(loop_sources& sources, bool accepting);
// When the first silent connection is to be dropped (svc_monotonic_ms), 0
// for none; and the drop itself.
int64_t connections_next_limit_ms();
void connections_on_limits(int64_t now_ms);
int connections_open();
// Answers every parked client with the counters as they are (the agent stops).
void connections_answer_parked();
// Answers one request of `received` bytes into `reply`: the length check,
// dispatch by type through the request table, the handler.
void serve_message(const unsigned char* request, std::size_t received, unsigned char* reply);
// The same for the buffers of a request in the long form, or of one message.
struct request_buffers;
void serve_buffers(request_buffers* buffers, std::size_t received);
// Whether serve_message has a handler for a request type (none for a type
// outside protocol/request_kinds.h).
bool serves_request(uint16_t type);
