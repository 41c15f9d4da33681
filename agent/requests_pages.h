// Handlers of the paged requests: names and status rows as many as fill a
// reply, and one event at once. They take only the list lock, so they are
// answered also while an action runs; each takes a request_buffers*.
#pragma once

void rq_names(void* buffers);
void rq_status_rows(void* buffers);
void rq_get_now(void* buffers);
