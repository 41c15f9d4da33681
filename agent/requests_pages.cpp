// The paged requests: a page of names, or of status rows, after a given
// name in name order, as many as fill one reply; and one event, answered at
// once. A page of rows takes its last runs from the history's copy in
// memory, without a query per event.
#include "agent/requests_pages.h"

#include <cstring>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests_runs.h"
#include "agent/run_history.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "event/pack.h"
#include "event/page_protocol.h"

namespace {

void names_body(request_buffers* b) {
    const char* name = name_of(b);
    if (name == nullptr) return;
    page_builder page{b->reply, {}};
    reply_names_start(&page);
    for (const event_node* node = event_find_next(name); node != nullptr;
         node = event_find_next(event_name_of(node->event))) {
        if (!reply_names_add(&page, event_name_of(node->event))) {
            reply_add_flags(b->reply, REPLY_MORE);
            return;
        }
    }
}

// The status of one event with its last run; false when the history could
// not tell it.
bool fill_row(const event_node* node, time_value now, event_status* row) {
    status_without_history(node, now, row);
    const int found = hist_last_run_kept(event_name_of(node->event), &row->last);
    row->has_last = found == 1;
    return found >= 0;
}

void status_rows_body(request_buffers* b) {
    const char* name = name_of(b);
    if (name == nullptr) return;
    const time_value now = svc_time_now();
    page_builder page{b->reply, {}};
    reply_status_rows_start(&page, now);
    event_status row;
    for (const event_node* node = event_find_next(name); node != nullptr;
         node = event_find_next(event_name_of(node->event))) {
        const bool known = fill_row(node, now, &row);
        if (!reply_status_rows_add(&page, &row)) {
            reply_add_flags(b->reply, REPLY_MORE);
            return;
        }
        if (!known) reply_add_flags(b->reply, REPLY_HISTORY_UNAVAILABLE);
    }
}

// The named event as RQ_GET gives it.
void get_now_body(request_buffers* b) {
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* node = event_find(name);
    if (node == nullptr)
        reply_error(b->reply, 0, TEXT_EVENT_NOT_FOUND);
    else if (packed_size(node->event) > MESSAGE_SIZE - HEADER_SIZE)
        reply_error(b->reply, 0, "Event too large for a reply.");
    else
        reply_event(b->reply, node->event);
}

}  // namespace

void rq_names(void* buffers) { names_body(buffers_of(buffers)); }
void rq_status_rows(void* buffers) { status_rows_body(buffers_of(buffers)); }
void rq_get_now(void* buffers) { get_now_body(buffers_of(buffers)); }
