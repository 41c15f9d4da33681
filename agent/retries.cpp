// The planned tries of failed runs, one per event at most, on the nodes and
// the chain of them: events without a "Retry" row cost nothing.
#include "agent/retries.h"

#include <algorithm>

#include "agent/agent.h"
#include "agent/journal.h"
#include "agent/log.h"
#include "agent/run_history.h"
#include "event/next_on_clock.h"

namespace {

// A run that failed is tried again; a skip, and an interrupted run (no
// failure of the program's), are not.
bool ends_retries(run_result result) {
    return !run_result_failed(result) || result == RUN_SKIPPED || result == RUN_INTERRUPTED;
}

}  // namespace

void retry_after(event_node* node, run_result result, int try_number, time_value due, time_value now) {
    retry_cancel(node);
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
    if (at >= node->next_time) return;
    journal_retry({event_name_of(ev), 0, due, try_number}, try_number + 1, w.retry_count + 1,
                  w.retry_minutes);
    node_schedule& schedule = schedule_of(node);
    schedule.retry_number = try_number + 1;
    schedule.retry_at = at;
    schedule.retry_due = due;
    chain_append(&planned_tries, node);
}

time_value retries_next() {
    time_value next = TIME_NEVER;
    for (const event_node* node = planned_tries.first; node != nullptr; node = schedule_seen(node).retry.next)
        next = std::min(next, schedule_seen(node).retry_at);
    return next;
}

void retry_cancel(event_node* node) {
    if (!chain_holds(&planned_tries, node)) return;
    chain_remove(&planned_tries, node);
    schedule_of(node).retry_number = 0;
}

int retry_planned(const event_node* node) { return schedule_seen(node).retry_number; }

// The table lives in memory only: at a start the tries planned before are
// found again from each retried event's newest run in the history.
void retries_rebuild(time_value now) {
    if (event_list_with_extras() == 0) return;  // no event has a Retry row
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
            node_schedule& schedule = schedule_of(node);
            schedule.retry_number = try_number + 1;
            schedule.retry_at = at > now ? at : now;
            schedule.retry_due = last.due;
            chain_append(&planned_tries, node);
        }
        rel_log();
    }
}
