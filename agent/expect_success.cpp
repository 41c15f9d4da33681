// What the switch knows of each event with an Expect-success row: since when
// it has had no ok run, and whether the alert for that is raised. Learnt
// from the history the first time the event is looked at (the newest ok,
// alert or recovered row), then kept up to date from the runs' ends.
#include "agent/expect_success.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/agent.h"
#include "agent/changes.h"
#include "agent/event_list.h"
#include "agent/journal.h"
#include "agent/log.h"
#include "agent/run_history.h"
#include "event/flow_rows.h"

namespace {

constexpr int HISTORY_LOOKED_AT = 200;  // rows read back for an event's state

struct expect_state {
    time_value since;  // the last ok run's end, or when the row or the agent came, if later
    bool raised;
};

std::unordered_map<std::string, expect_state> states;  // by the name folded to lower case
time_value next_check = 0;
int64_t events_seen = -1;  // the event list's change counter at the last look

std::string key_of(const char* name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

// The state of an event first looked at now: an alert its newest rows kept
// raised (over a restart), else counted from now, when the row or the agent came.
expect_state learn(const char* name, time_value now) {
    std::vector<run_record> runs(HISTORY_LOOKED_AT);
    const int count = hist_page(name, 0, runs.data(), HISTORY_LOOKED_AT);
    for (int i = 0; i < count; ++i) {
        const run_record& run = runs[std::size_t(i)];
        if (run.result == RUN_ALERT) return {run.due, true};
        if (run.result == RUN_OK || run.result == RUN_RECOVERED) break;
    }
    return {now, false};
}

// The line, the history row (its output that line) and the journal entry.
void tell(const char* name, time_value since, time_value now, run_result kind) {
    char when[32];
    format_date_time(when, since, agent_clock);
    get_log();
    svc_file_identity before{};
    const bool placed = log_where(&before);
    if (kind == RUN_ALERT)
        log_writef("No successful run of \"%s\" since %.17s", name, when);
    else
        log_writef("\"%s\" recovered: an ok run after none since %.17s", name, when);
    svc_file_identity after{};
    const bool ended = placed && log_where(&after) && after.inode == before.inode;
    const run_output line{before.device, before.inode, before.size, ended ? after.size : -1};
    hist_record_skip(name, since, now, placed ? &line : nullptr, kind);
    rel_log();
    if (kind == RUN_ALERT)
        journal_alert(name, since);
    else
        journal_recovered(name, since);
}

}  // namespace

void expect_check(time_value now) {
    // A changed list is looked at at once, so that a new row counts from when it came.
    const int64_t events = changes_now().events;
    if (now < next_check && events == events_seen) return;
    next_check = now - now % 60 + 60;
    events_seen = events;
    std::unordered_map<std::string, expect_state> kept;
    // Without rows of their own world no event has the row: the list is not walked.
    const event_node* first = event_list_with_extras() != 0 ? event_list : nullptr;
    for (const event_node* node = first; node != nullptr; node = node->next) {
        const event* ev = node->event;
        if (!ev->has_extras) continue;
        const int64_t limit = event_flow_of(ev).expect_success_seconds;
        if (limit == 0) continue;
        const char* name = event_name_of(ev);
        const std::string key = key_of(name);
        auto known = states.find(key);
        expect_state state = known != states.end() ? known->second : learn(name, now);
        if (!state.raised && now - state.since >= limit) {
            state.raised = true;
            tell(name, state.since, now, RUN_ALERT);
        }
        kept[key] = state;
    }
    // Events deleted, renamed or without the row now are forgotten.
    states.swap(kept);
}

void expect_on_ok(const char* name, time_value now) {
    auto known = states.find(key_of(name));
    if (known == states.end()) return;
    if (known->second.raised) tell(name, known->second.since, now, RUN_RECOVERED);
    known->second = {now, false};
}
