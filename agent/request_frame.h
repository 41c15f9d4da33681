// What the request handlers share: the frame that runs a request's body, the database rewrite that takes a change back when it fails,
// and reading a request's name.
#pragma once

#include "agent/event_list.h"
#include "agent/requests.h"
#include "common/alloc.h"
#include "common/conditions.h"

request_buffers* buffers_of(void* argument);

// Runs `body` under a receiving frame. A condition raised in the body is
// raised again; no frame of the main thread receives it, so the agent ends
// without a reply. A database that could not be written
// (COND_DB_READ_ONLY, COND_DB_NOT_WRITTEN) or that someone else changed
// (COND_DB_CHANGED) becomes an error reply with the condition's text
// instead.
void run_request(const char* caller, error_body body, void* buffers);

// Rewrites the database after a change of the list. When the file cannot be
// written, undo(state) takes the change back before the condition goes on,
// so the list never holds an event that the client was not told was stored.
void write_or_undo(void (*undo)(void* state), void* state);

// The name of a request, or null after an error reply when its NUL is not
// within the bytes received.
const char* name_of(request_buffers* b);
// The node of the event the request names, or null after an error reply
// ("No such event.", or "Invalid request." without a NUL). The list must be
// locked.
event_node* named_node(request_buffers* b);

// `ev`, or a new record like it with the disabled flag given (then `ev` is
// freed).
owned<event> event_with_disabled(owned<event> ev, bool disabled);

// What undo_replacement needs to put a node's old record back: the node,
// linked with its new record, the old record and the node's time with it.
struct replacement_state {
    event_node* node;
    event* old_record;
    time_value old_next_time;
};
// An undo for write_or_undo (state: replacement_state*): frees the new
// record and puts the old one back at its time (an occurrence due and
// waiting stays due).
void undo_replacement(void* state);
