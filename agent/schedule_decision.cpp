// The checks of one turn. An occurrence that has come is asked the skip
// checks in order (the first that names a reason decides), then whether a
// slot is free. A new reason is a check in due_skip_checks.
#include "agent/schedule_decision.h"

#include <algorithm>

#include "common/nocase.h"
#include "event/flow_rows.h"
#include "event/next_on_clock.h"

namespace {

bool runs_now(const turn_state& state, const event_node* node) {
    return std::find(state.running.begin(), state.running.end(), node) != state.running.end();
}

// Whole minutes from `due` to `now`: a run 5 minutes 30 seconds late is 5
// minutes late.
int64_t minutes_late(time_value due, time_value now) { return floor_div(now - due, 60); }

// A skip check of an occurrence that has come: its reason, or null. It may
// move *due (a late event stands for its latest minute).
using skip_check = const char* (*)(const event_node* node, const turn_state& state, time_value* due);

// A skipped day, a skipped minute or a pause leaves the occurrence out.
const char* left_out_by_rows(const event_node* node, const turn_state& state, time_value* due) {
    return occurrence_skip_reason(node->event, *due, state.clock);
}

// A minute that comes while the event's previous run goes on is not run later.
const char* still_running(const event_node* node, const turn_state& state, time_value*) {
    return runs_now(state, node) ? SKIP_STILL_RUNNING : nullptr;
}

// An event with a deadline that could not start on time stands for the
// latest of its minutes that has come, once however many were missed: its
// run is due then. Skipped when even that is later than the deadline.
const char* beyond_deadline(const event_node* node, const turn_state& state, time_value* due) {
    const event* ev = node->event;
    if (ev->deadline == LIMIT_NONE) return nullptr;
    const time_value latest = previous_occurrence_on(ev, state.now, state.clock);
    if (latest != TIME_NEVER && latest > *due) *due = latest;
    // A spread or a random delay moves the start, not the deadline.
    return minutes_late(occurrence_unmoved_on(ev, *due, state.clock), state.now) > ev->deadline ? SKIP_LATE
                                                                                                : nullptr;
}

const skip_check due_skip_checks[] = {left_out_by_rows, still_running};

// The group member that has run longest while as many members run as the
// node's Group row allows, or null when its group has a place (or it has none).
const event_node* group_full(const turn_state& state, const event_node* node) {
    if (!node->event->has_extras) return nullptr;
    const event_flow flow = event_flow_of(node->event);
    if (flow.group.empty()) return nullptr;
    const event_node* first = nullptr;
    int members = 0;
    for (const event_node* other : state.running) {
        if (!other->event->has_extras) continue;
        const std::string group = event_flow_of(other->event).group;
        if (group.empty() || compare_nocase(group.c_str(), flow.group.c_str()) != 0) continue;
        if (first == nullptr) first = other;
        ++members;
    }
    return members >= flow.group_size ? first : nullptr;
}

bool may_start(const turn_state& state, const event_node* node) {
    return state.free_slots > 0 && !runs_now(state, node) && group_full(state, node) == nullptr;
}

// Whether an occurrence that waits for its conditions has waited its time:
// to its deadline, or without one to its next occurrence.
bool waited_out(const event_node* node, const turn_state& state, time_value due, const char** until) {
    const event* ev = node->event;
    if (ev->deadline != LIMIT_NONE) {
        *until = "its deadline";
        return minutes_late(occurrence_unmoved_on(ev, due, state.clock), state.now) > ev->deadline;
    }
    *until = "its next run";
    const time_value next = next_occurrence_on(ev, due, state.clock);
    return next != TIME_NEVER && next <= state.now;
}

// An occurrence whose Wait-for rows do not all hold waits, or is skipped
// once it has waited its time; false when they hold.
bool held_by_conditions(const turn_state& state, turn_decision* d) {
    if (state.facts.unmet == nullptr || !d->node->event->has_extras) return false;
    std::string missing;
    const std::string words = state.facts.unmet(d->node->event, state.now, &missing);
    if (words.empty()) return false;
    const char* until = "";
    if (waited_out(d->node, state, d->due, &until)) {
        d->kind = DECIDE_SKIP;
        d->reason = SKIP_OWN_TEXT;
        d->text = missing + " before " + until;
    } else {
        char since[16];
        format_time(since, d->due, state.clock);
        d->kind = DECIDE_WAIT;
        d->text = "waiting for " + words + " since " + std::string(since, 5);
    }
    return true;
}

// The Only-if row's reason to skip, as the decision's own text.
bool held_by_only_if(const turn_state& state, turn_decision* d) {
    if (state.facts.only_if == nullptr || !d->node->event->has_extras) return false;
    d->text = state.facts.only_if(d->node->event, state.now);
    if (d->text.empty()) return false;
    d->kind = DECIDE_SKIP;
    d->reason = SKIP_OWN_TEXT;
    return true;
}

// Takes a slot for a start: the node counts as running from here on.
turn_decision start(turn_state& state, turn_decision d) {
    --state.free_slots;
    state.running.push_back(d.node);
    d.kind = DECIDE_START;
    return d;
}

void decide_queue(turn_state& state, std::vector<turn_decision>& out) {
    for (event_node* node = run_queue.first; node != nullptr; node = schedule_seen(node).queue.next) {
        const turn_decision d{DECIDE_WAIT, FROM_QUEUE, node, schedule_seen(node).queued_at, 1, nullptr};
        turn_decision waits = d;
        waits.blocker = group_full(state, node);
        out.push_back(may_start(state, node) ? start(state, d) : waits);
    }
}

void decide_due(turn_state& state, std::vector<turn_decision>& out) {
    for (event_node* node = event_list; node != nullptr && node->next_time <= state.now; node = node->next) {
        turn_decision d{DECIDE_SKIP, FROM_SCHEDULE, node, node->next_time, 1, nullptr};
        for (skip_check check : due_skip_checks)
            if ((d.reason = check(node, state, &d.due)) != nullptr) break;
        // The conditions come before the deadline, so that a skip at the
        // deadline says which one did not hold.
        if (d.reason != nullptr || held_by_conditions(state, &d) || held_by_only_if(state, &d)) {
            out.push_back(d);
            continue;
        }
        if ((d.reason = beyond_deadline(node, state, &d.due)) != nullptr) {
            out.push_back(d);
        } else if (const event_node* member = group_full(state, node)) {
            turn_decision waits{DECIDE_WAIT, FROM_SCHEDULE, node, d.due, 1, nullptr};
            waits.blocker = member;
            out.push_back(waits);
        } else if (state.free_slots > 0) {
            out.push_back(start(state, d));
        } else {
            out.push_back({DECIDE_WAIT, FROM_SCHEDULE, node, d.due, 1, nullptr});
        }
    }
}

// A node whose occurrence this turn takes (run or skipped) has its next
// occurrence after now once the turn is carried out.
bool taken_this_turn(const std::vector<turn_decision>& out, const event_node* node) {
    return std::any_of(out.begin(), out.end(), [node](const turn_decision& d) {
        return d.node == node && d.source == FROM_SCHEDULE && d.kind != DECIDE_WAIT;
    });
}

void decide_tries(turn_state& state, std::vector<turn_decision>& out) {
    std::vector<event_node*> come;
    for (event_node* node = planned_tries.first; node != nullptr; node = schedule_seen(node).retry.next)
        if (schedule_seen(node).retry_at <= state.now) come.push_back(node);
    std::stable_sort(come.begin(), come.end(), [](const event_node* a, const event_node* b) {
        return schedule_seen(a).retry_at < schedule_seen(b).retry_at;
    });
    for (event_node* node : come) {
        const turn_decision d{
            DECIDE_WAIT, FROM_RETRY, node, schedule_seen(node).retry_due, schedule_seen(node).retry_number,
            nullptr};
        if (node->event->disabled || (node->next_time <= state.now && !taken_this_turn(out, node)))
            out.push_back({DECIDE_DROP, FROM_RETRY, node, d.due, d.try_number, nullptr});
        else if (may_start(state, node))
            out.push_back(start(state, d));
        else
            out.push_back(d);
    }
}

}  // namespace

std::vector<turn_decision> decide_turn(turn_state state) {
    std::vector<turn_decision> out;
    decide_queue(state, out);
    decide_due(state, out);
    decide_tries(state, out);
    return out;
}
