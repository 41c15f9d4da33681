// The planned tries of failed runs, one per event at most, in a small table
// beside the list: events without a "Retry" row cost nothing.
#include "agent/retries.h"

#include <algorithm>
#include <vector>

#include "agent/log.h"

namespace {

struct planned_try {
    event_node* node;
    time_value at;   // when it is to run
    time_value due;  // the minute of the scheduled run it repeats
    int try_number;  // 2 for the first retry
};

std::vector<planned_try> planned;

bool ends_retries(run_result result) {
    return result == RUN_OK || result == RUN_STOPPED || result == RUN_SKIPPED;
}

}  // namespace

void retry_after(event_node* node, run_result result, int try_number, time_value due, time_value now) {
    retries_forget(node);
    const event* ev = node->event;
    if (ends_retries(result) || ev->disabled || !ev->has_extras) return;
    const event_world w = event_world_of(ev);
    if (w.retry_count == 0 || try_number > w.retry_count) return;
    const time_value at = now + time_value(w.retry_minutes) * 60;
    get_log();
    if (at >= node->next_time)
        log_writef("No retry of \"%s\": its next occurrence comes first", event_name_of(ev));
    else
        log_writef("Retry %d of %d of \"%s\" in %d min", try_number, w.retry_count, event_name_of(ev),
                   w.retry_minutes);
    rel_log();
    if (at < node->next_time) planned.push_back({node, at, due, try_number + 1});
}

void retries_start(time_value now, bool (*start)(event_node* node, time_value due, int try_number)) {
    std::vector<planned_try> due;
    for (auto at = planned.begin(); at != planned.end();) {
        if (at->at <= now) {
            due.push_back(*at);
            at = planned.erase(at);
        } else {
            ++at;
        }
    }
    std::sort(due.begin(), due.end(), [](const planned_try& a, const planned_try& b) { return a.at < b.at; });
    for (const planned_try& t : due) {
        if (t.node->event->disabled || t.node->next_time <= now)
            continue;  // ended by a disable or the next occurrence
        if (!start(t.node, t.due, t.try_number)) planned.push_back(t);  // waits for a slot or for its own run
    }
}

time_value retries_next() {
    time_value next = TIME_NEVER;
    for (const planned_try& t : planned) next = std::min(next, t.at);
    return next;
}

void retries_forget(const event_node* node) {
    std::erase_if(planned, [node](const planned_try& t) { return t.node == node; });
}

int retry_planned(const event_node* node) {
    for (const planned_try& t : planned)
        if (t.node == node) return t.try_number;
    return 0;
}
