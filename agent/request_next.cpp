// The next-occurrence request: the coming moments of one event from a given
// moment, or from a date and time read on the agent's own clock, each with
// that clock's offset, so that every client shows the agent's times.
#include <cstdlib>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/requests.h"
#include "common/wall_clock.h"
#include "event/next_on_clock.h"
#include "protocol/message.h"
#include "protocol/next.h"

namespace {

constexpr const char* TEXT_NO_SUCH_TIME = "No such time on the agent's clock.";

// Up to query.count moments after `from`, a TIME_NEVER one ending the list.
int next_moments(const event* ev, time_value from, int count, clock_moment* moments) {
    int n = 0;
    for (time_value t = from; n < count && t != TIME_NEVER; ++n) {
        t = next_occurrence_on(ev, t, agent_clock);
        moments[n] = {t, clock_east(t, agent_clock)};
    }
    return n;
}

void answer_next(request_buffers* b) {
    next_query query;
    if (!read_next_query(b->request, &query)) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return;
    }
    time_value from = query.from;
    if (query.from_kind == FROM_CALENDAR && !moment_on_clock(query.from, agent_clock, &from)) {
        reply_error(b->reply, 0, TEXT_NO_SUCH_TIME);
        return;
    }
    if (query.name[0] == '\0') {
        reply_clock(b->reply, agent_clock, std::getenv("TZ"));
        return;
    }
    const event_node* node = event_find(query.name);
    if (node == nullptr) {
        reply_error(b->reply, 0, TEXT_EVENT_NOT_FOUND);
        return;
    }
    clock_moment moments[TIMES_MOST];
    const int count = next_moments(node->event, from, query.count, moments);
    reply_times(b->reply, agent_clock, moments, count);
}

}  // namespace

// Reads the list only; nothing in it raises.
void rq_next(void* buffers) { answer_next(static_cast<request_buffers*>(buffers)); }
