// Handlers of the paged requests: names and status rows as many as fill a
// reply, and one event at once; each takes a request_buffers* and leaves a
// complete reply.
#pragma once

#include "event/event.h"

void rq_names(void* buffers);
void rq_status_rows(void* buffers);
void rq_get_now(void* buffers);
// The programs that run now, paged by history id (agent/requests_running.cpp).
void rq_running(void* buffers);
// The tries planned for failed runs (RQ_RETRIES), in name order after the name given.
void rq_retries(void* buffers);
void rq_waiting(void* buffers);  // the events that are due but wait, and why

// Every page of names or status rows, or every event, on one connection
// (RQ_NAMES_STREAM, RQ_STATUS_ROWS_STREAM, RQ_EVENTS_STREAM): the request's
// type and the name the next message follows.
struct page_stream {
    uint16_t type;
    char after[EVENT_TEXT_SIZE];
};
// The stream's next message into `reply` (MESSAGE_SIZE bytes), built from
// the list as it is now, and `after` moved to its last name: true when
// messages follow it, false for the last.
bool page_stream_next(page_stream* stream, unsigned char* reply);
