// The events that are due but wait (for their group, for their conditions),
// each with its minute and its reason, as many as fill one reply after the
// count passed over.
#include "agent/request_frame.h"
#include "agent/requests_pages.h"
#include "agent/scheduler.h"
#include "protocol/waiting.h"

namespace {

struct page {
    unsigned char* reply;
    int skip;
    bool full;
};

void put_entry(const event_node* node, time_value since, const std::string& reason, void* context) {
    auto* p = static_cast<page*>(context);
    if (p->full || p->skip-- > 0) return;
    p->full = !reply_waiting_add(p->reply, event_name_of(node->event), since, reason.c_str());
}

}  // namespace

void rq_waiting(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    uint16_t skip = 0;
    if (!waiting_request_skip(b->request, &skip)) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return;
    }
    page p{b->reply, skip, false};
    reply_waiting_start(b->reply);
    schedule_each_waiting(put_entry, &p);
}
