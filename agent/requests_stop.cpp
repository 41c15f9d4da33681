// The stop request: ends the running program of the named event through the
// watch (SIGTERM to its process group, SIGKILL ten seconds later). It never
// waits for the event-list semaphore, so it is answered while the program runs.
#include "agent/action_watch.h"
#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests_runs.h"
#include "event/protocol.h"
#include "event/run_protocol.h"

void rq_stop(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    const char* name = name_of(b);
    if (name == nullptr) return;
    lock_list();
    const bool known = event_find(name) != nullptr;
    unlock_list();
    if (!known)
        reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
    else if (!watch_stop(name))
        reply_error(b->reply, 0, TEXT_NOT_RUNNING);
    else
        reply_ok(b->reply);
}
