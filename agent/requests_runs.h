// Handlers of the requests beside the first five; each takes a
// request_buffers* and leaves a complete reply; none waits for a running
// program.
#pragma once

void rq_status(void* buffers);
void rq_history(void* buffers);
void rq_output(void* buffers);
void rq_run_now(void* buffers);
void rq_enable(void* buffers);
void rq_disable(void* buffers);
// Ends the named event's running program (agent/requests_stop.cpp); never waits.
void rq_stop(void* buffers);
