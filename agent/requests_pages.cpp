// The paged requests: a page of names, or of status rows, after a given
// name in name order, as many as fill one reply; and one event, answered at
// once. A page of rows takes its last runs from the history's copy in
// memory, without a query per event.
#include "agent/requests_pages.h"

#include <cstring>

#include "agent/agent.h"
#include "agent/event_index.h"
#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests.h"
#include "agent/requests_runs.h"
#include "agent/run_history.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "protocol/pages.h"

namespace {

// A page being filled from the name tree: what each entry needs, and
// whether one did not fit.
struct page_fill {
    page_builder page;
    time_value now;
    bool full = false;
};

bool add_name(event_node* node, void* context) {
    auto* fill = static_cast<page_fill*>(context);
    fill->full = !reply_names_add(&fill->page, event_name_of(node->event));
    return !fill->full;
}

// The status of one event with its last run; false when the history could
// not tell it.
bool fill_row(const event_node* node, time_value now, event_status* row) {
    status_without_history(node, now, row);
    const int found = hist_last_run_kept(event_name_of(node->event), &row->last);
    row->has_last = found == 1;
    return found >= 0;
}

bool add_status_row(event_node* node, void* context) {
    auto* fill = static_cast<page_fill*>(context);
    event_status row;
    const bool known = fill_row(node, fill->now, &row);
    fill->full = !reply_status_rows_add(&fill->page, &row);
    if (fill->full) return false;
    if (!known) reply_add_flags(fill->page.reply, REPLY_HISTORY_UNAVAILABLE);
    return true;
}

// Ends a page: a full one is flagged, and its last name goes into `last`.
// True when it is full (more may follow).
bool end_page(const page_fill& fill, char* last) {
    if (!fill.full) return false;
    reply_add_flags(fill.page.reply, REPLY_MORE);
    std::memcpy(last, fill.page.last_name, sizeof fill.page.last_name);
    return true;
}

// A page of names after `after` into `reply`, its last name into `last`:
// true when it is full (more may follow).
bool names_page(const char* after, unsigned char* reply, char* last) {
    page_fill fill{{reply, {}}, 0};
    reply_names_start(&fill.page);
    index_each_named_after(after, add_name, &fill);
    return end_page(fill, last);
}

// A page of status rows after `after`, as names_page.
bool status_rows_page(const char* after, unsigned char* reply, char* last) {
    page_fill fill{{reply, {}}, svc_time_now()};
    reply_status_rows_start(&fill.page, fill.now);
    index_each_named_after(after, add_status_row, &fill);
    return end_page(fill, last);
}

// The event after `after` as RQ_GETNEXT gives it, its name into `last`:
// true when it was an event (more may follow), false for the end of the
// list or an event too large for a reply (the chain ends there too).
bool event_message(const char* after, unsigned char* reply, char* last) {
    const event_node* next = event_find_next(after);
    if (next == nullptr) {
        reply_ok(reply);
        return false;
    }
    if (!reply_event_or_refuse(reply, next->event)) return false;
    std::strncpy(last, event_name_of(next->event), EVENT_TEXT_SIZE - 1);
    last[EVENT_TEXT_SIZE - 1] = '\0';
    return true;
}

void names_body(request_buffers* b) {
    char last[EVENT_TEXT_SIZE];
    if (const char* name = name_of(b)) names_page(name, b->reply, last);
}

void status_rows_body(request_buffers* b) {
    char last[EVENT_TEXT_SIZE];
    if (const char* name = name_of(b)) status_rows_page(name, b->reply, last);
}

// The named event as RQ_GET gives it.
void get_now_body(request_buffers* b) {
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* node = event_find(name);
    if (node == nullptr)
        reply_error(b->reply, 0, TEXT_EVENT_NOT_FOUND);
    else
        reply_event_to(b, node->event);
}

}  // namespace

void rq_names(void* buffers) { names_body(buffers_of(buffers)); }
void rq_status_rows(void* buffers) { status_rows_body(buffers_of(buffers)); }
void rq_get_now(void* buffers) { get_now_body(buffers_of(buffers)); }

bool page_stream_next(page_stream* stream, unsigned char* reply) {
    if (stream->type == RQ_EVENTS_STREAM) return event_message(stream->after, reply, stream->after);
    if (stream->type == RQ_STATUS_ROWS_STREAM) return status_rows_page(stream->after, reply, stream->after);
    return names_page(stream->after, reply, stream->after);
}
