// The planned tries of failed runs, one per event at most, in a small table
// beside the list: events without a "Retry" row cost nothing.
#include "agent/retries.h"

#include <algorithm>
#include <vector>

#include "agent/agent.h"
#include "agent/log.h"
#include "agent/run_history.h"
#include "event/next_on_clock.h"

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

// The table lives in memory only: at a start the tries planned before are
// found again from each retried event's newest run in the history.
void retries_rebuild(time_value now) {
    for (event_node* node = event_list; node != nullptr; node = node->next) {
        const event* ev = node->event;
        if (!ev->has_extras || ev->disabled) continue;
        const event_world w = event_world_of(ev);
        run_record last;
        if (w.retry_count == 0 || hist_last_run(event_name_of(ev), &last) != 1) continue;
        const int try_number = last.try_number != 0 ? last.try_number : 1;
        const run_result result = run_result(last.result);
        // An interrupted run is no failure of the program's.
        if (last.manual || !last.ended || ends_retries(result) || result == RUN_INTERRUPTED ||
            try_number > w.retry_count)
            continue;
        const time_value at = last.end + time_value(w.retry_minutes) * 60;
        const time_value occurrence = next_occurrence_on(ev, last.due, agent_clock);
        get_log();
        if (at >= occurrence || occurrence <= now) {
            log_writef("No retry %d of %d of \"%s\" after the restart: its next occurrence came first",
                       try_number, w.retry_count, event_name_of(ev));
        } else {
            const time_value wait = at > now ? at - now : 0;
            log_writef("Retry %d of %d of \"%s\" planned before the restart, in %d min", try_number,
                       w.retry_count, event_name_of(ev), int((wait + 59) / 60));
            planned.push_back({node, at > now ? at : now, last.due, try_number + 1});
        }
        rel_log();
    }
}
