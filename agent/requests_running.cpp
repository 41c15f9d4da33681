// The programs that run now, each with its event, history id, start, process
// id and whether it was started by hand, as many as fill one reply after the
// history id given.
#include "agent/request_frame.h"
#include "agent/requests.h"
#include "agent/requests_pages.h"
#include "agent/runs.h"
#include "common/os2svc.h"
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
