// Handlers of the paged requests: names and status rows as many as fill a
// reply, and one event at once; each takes a request_buffers* and leaves a
// complete reply.
#pragma once

void rq_names(void* buffers);
void rq_status_rows(void* buffers);
void rq_get_now(void* buffers);
// The programs that run now, paged by history id (agent/requests_running.cpp).
void rq_running(void* buffers);
