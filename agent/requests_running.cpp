// The programs that run now, each with its event, history id, start, process
// id and whether it was started by hand, as many as fill one reply after the
// history id given; and the tries planned for failed runs, by name.
#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/request_frame.h"
#include "agent/requests.h"
#include "agent/requests_pages.h"
#include "agent/retries.h"
#include "agent/runs.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "protocol/retries.h"
#include "protocol/running.h"

namespace {

struct page {
    unsigned char* reply;
    int64_t after;
    bool full;
};

void put_entry(const running_entry* entry, void* context) {
    auto* p = static_cast<page*>(context);
    if (p->full || entry->history_id <= p->after) return;
    if (!reply_running_add(p->reply, entry)) {
        p->full = true;
        reply_running_more(p->reply);
    }
}

}  // namespace

void rq_running(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    page p{b->reply, 0, false};
    if (!running_request_after(b->request, &p.after)) {
        reply_error(b->reply, 0, "Invalid request.");
        return;
    }
    reply_running_start(b->reply);
    runs_each(put_entry, &p);
}

// The planned tries are few (one per failed event at most): sorted by name
// for each page.
void rq_retries(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    const char* after = nullptr;
    if (!retries_request_after(b->request, &after)) {
        reply_error(b->reply, 0, "Invalid request.");
        return;
    }
    std::vector<const event_node*> planned;
    for (const event_node* node = planned_tries.first; node != nullptr; node = schedule_seen(node).retry.next)
        if (compare_nocase(event_name_of(node->event), after) > 0) planned.push_back(node);
    std::sort(planned.begin(), planned.end(), [](const event_node* x, const event_node* y) {
        return compare_nocase(event_name_of(x->event), event_name_of(y->event)) < 0;
    });
    reply_retries_start(b->reply);
    for (const event_node* node : planned) {
        planned_retry entry{};
        std::strncpy(entry.name, event_name_of(node->event), EVENT_TEXT_SIZE - 1);
        entry.at = schedule_seen(node).retry_at;
        entry.try_number = uint8_t(schedule_seen(node).retry_number);
        entry.tries = uint8_t(std::min(event_world_of(node->event).retry_count + 1, 255));
        if (!reply_retries_add(b->reply, &entry)) return;
    }
}
