// The paged requests: a page of names, or of status rows, after a given
// name in name order, as many as fill one reply; and one event, answered at
// once. A page of rows asks the run history once for the last runs of all
// its events, instead of once for each.
#include "agent/requests_pages.h"

#include <cstring>
#include <vector>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests_runs.h"
#include "agent/run_history.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "event/pack.h"
#include "event/page_protocol.h"

namespace {

// A row with a recent last run takes about this many bytes: the rows asked
// of the history at a time are those the page's room is likely to take, so
// that a full page wastes few lookups.
constexpr int ROW_BYTES_GUESS = 24;
constexpr std::size_t ROWS_BATCH_LEAST = 4;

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

// The rows of a batch, in name order, and where the history's answer goes.
struct row_batch {
    std::vector<event_status> rows;
    std::size_t matched = 0;  // rows before this one have no run further on
};

void take_last_run(const char* name, const run_record* run, void* context) {
    auto* batch = static_cast<row_batch*>(context);
    while (batch->matched < batch->rows.size() && compare_nocase(batch->rows[batch->matched].name, name) < 0)
        ++batch->matched;
    if (batch->matched < batch->rows.size() && compare_nocase(batch->rows[batch->matched].name, name) == 0) {
        batch->rows[batch->matched].has_last = true;
        batch->rows[batch->matched].last = *run;
    }
}

// Up to `most` rows of the events after `after`, with their last runs.
// False when the history could not tell them.
bool next_batch(const char* after, time_value now, std::size_t most, row_batch* batch) {
    batch->rows.clear();
    batch->matched = 0;
    for (const event_node* node = event_find_next(after); node != nullptr && batch->rows.size() < most;
         node = event_find_next(event_name_of(node->event))) {
        batch->rows.emplace_back();
        status_without_history(node, now, &batch->rows.back());
    }
    if (batch->rows.empty()) return true;
    return hist_last_runs(batch->rows.front().name, batch->rows.back().name, take_last_run, batch) >= 0;
}

void status_rows_body(request_buffers* b) {
    const char* name = name_of(b);
    if (name == nullptr) return;
    const time_value now = svc_time_now();
    page_builder page{b->reply, {}};
    reply_status_rows_start(&page, now);
    char after[EVENT_TEXT_SIZE];
    std::strncpy(after, name, EVENT_TEXT_SIZE - 1);
    after[EVENT_TEXT_SIZE - 1] = '\0';
    row_batch batch;
    for (;;) {
        const std::size_t room = std::size_t(MESSAGE_SIZE - message_length(b->reply)) / ROW_BYTES_GUESS;
        if (!next_batch(after, now, room > ROWS_BATCH_LEAST ? room : ROWS_BATCH_LEAST, &batch))
            reply_add_flags(b->reply, REPLY_HISTORY_UNAVAILABLE);
        if (batch.rows.empty()) return;
        for (const event_status& row : batch.rows) {
            if (!reply_status_rows_add(&page, &row)) {
                reply_add_flags(b->reply, REPLY_MORE);
                return;
            }
        }
        std::memcpy(after, batch.rows.back().name, EVENT_TEXT_SIZE);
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
