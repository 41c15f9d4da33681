// The stop request: ends the running program of the named event (SIGTERM to
// its process group, SIGKILL ten seconds later); answered at once.
#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests_runs.h"
#include "agent/runs.h"
#include "event/protocol.h"
#include "event/run_protocol.h"

void rq_stop(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    const char* name = name_of(b);
    if (name == nullptr) return;
    const event_node* node = event_find(name);
    if (node == nullptr)
        reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
    else if (!runs_stop(node))
        reply_error(b->reply, 0, TEXT_NOT_RUNNING);
    else
        reply_ok(b->reply);
}
