// The stop request: ends the running program of the named event (SIGTERM to
// its process group, SIGKILL ten seconds later) and its retries, also one
// planned but not yet running; answered at once.
#include "agent/event_list.h"
#include "agent/log.h"
#include "agent/request_frame.h"
#include "agent/requests_runs.h"
#include "agent/retries.h"
#include "agent/runs.h"
#include "protocol/message.h"
#include "protocol/runs.h"

void rq_stop(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    const char* name = name_of(b);
    if (name == nullptr) return;
    event_node* node = event_find(name);
    if (node == nullptr) {
        reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
        return;
    }
    const bool planned = retry_planned(node) != 0;
    retry_cancel(node);
    if (planned) {
        get_log();
        log_writef("Retries of \"%s\" ended by a stop", event_name_of(node->event));
        rel_log();
    }
    if (!runs_stop(node) && !planned)
        reply_error(b->reply, 0, TEXT_NOT_RUNNING);
    else
        reply_ok(b->reply);
}
