// The request handlers of the event list: add, delete, get, get-next,
// modify and next, each answering one request in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/event_list.h"
#include "common/alloc.h"

// What serve_request hands a handler: its two 512-byte buffers, or for a
// request in the long form its whole request and a reply buffer of
// LONG_MESSAGE_MOST bytes.
struct request_buffers {
    unsigned char* request;
    unsigned char* reply;
    std::size_t request_size = 512;  // bytes the request's buffer holds
    bool long_form = false;
};

// Each takes a request_buffers* and leaves a complete reply.
void rq_add(void* buffers);
void rq_del(void* buffers);
void rq_get(void* buffers);
void rq_getnext(void* buffers);
void rq_modify(void* buffers);
void rq_next(void* buffers);         // agent/request_next.cpp
void rq_environment(void* buffers);  // agent/requests_environment.cpp

struct event;
// The event as RP_EVENT into the 512-byte `reply`, or the refusal "Event too
// large for a reply." when it does not fit: true for the event.
bool reply_event_or_refuse(unsigned char* reply, const event* ev);
// The event as the client reads it: in the long form for a request in the
// long form, else as reply_event_or_refuse.
bool reply_event_to(request_buffers* b, const event* ev);

// What modify and compare-and-change share, under the request frame:
// the packed event as a record the file stores exactly, or null after the
// refusal reply; the node's event deleted, or replaced by `replacement`
// (its disabled flag as given), each rewriting the database and replying.
owned<event> unpack_storable(request_buffers* b, const unsigned char* packed, int16_t length);
void delete_node(request_buffers* b, event_node* node);
void replace_node(request_buffers* b, event_node* node, owned<event> replacement);

void rq_change_if(void* buffers);  // agent/requests_edit.cpp
void rq_backup(void* buffers);     // agent/requests_edit.cpp
