// Handlers of the requests beside the first five; each takes a
// request_buffers* and leaves a complete reply; none waits for a running
// program.
#pragma once

#include "agent/event_list.h"
#include "agent/requests.h"
#include "protocol/runs.h"

// One event's status but its last run. The next run of an event whose
// scheduled action runs now is the one after now; its node still holds the
// time that started it. The list must be locked.
void status_without_history(const event_node* node, time_value now, event_status* status);

void rq_status(void* buffers);
void rq_history(void* buffers);
void rq_output(void* buffers);
void rq_run_now(void* buffers);
void rq_enable(void* buffers);
void rq_disable(void* buffers);
// Ends the named event's running program (agent/requests_stop.cpp); never waits.
void rq_stop(void* buffers);
