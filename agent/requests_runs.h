// Handlers of the requests beside the first five; each takes a
// request_buffers* and leaves a complete reply. Status, history, output, run
// now and stop never wait for a running action; enable and disable do.
#pragma once

void rq_status(void* buffers);
void rq_history(void* buffers);
void rq_output(void* buffers);
void rq_run_now(void* buffers);
void rq_enable(void* buffers);
void rq_disable(void* buffers);
// Ends the named event's running program (agent/requests_stop.cpp); never waits.
void rq_stop(void* buffers);
