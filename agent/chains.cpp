// After and Only-if: the followers of an ended run are found by a walk of the
// list (only records with rows of their own world are read), and an Only-if
// row reads the named event's newest runs, a page at a time.
#include "agent/chains.h"

#include <utility>
#include <vector>

#include "agent/run_history.h"
#include "common/conditions.h"
#include "common/nocase.h"
#include "event/flow_rows.h"
#include "event/pack.h"

namespace {

bool result_matches(flow_result wanted, run_result result) {
    switch (wanted) {
        case FLOW_OK: return result == RUN_OK;
        case FLOW_FAILED: return result != RUN_OK;
        case FLOW_DONE: return true;
    }
    return false;
}

// "24h", "30m", "2d": the window as its row writes it.
std::string window_text(int64_t seconds) {
    if (seconds % 86400 == 0) return std::to_string(seconds / 86400) + "d";
    if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
    return std::to_string(seconds / 60) + "m";
}

constexpr int PAGE_RUNS = 32;

// Whether a run of `name` ended ok at `since` or later. Pages go back until
// a run that started before `since`, which ended before it too.
bool ended_ok_since(const char* name, time_value since) {
    run_record runs[PAGE_RUNS];
    for (int64_t before = 0;;) {
        const int count = hist_page(name, before, runs, PAGE_RUNS);
        if (count <= 0) return false;
        for (int i = 0; i < count; ++i) {
            if (runs[i].ended && runs[i].result == RUN_OK && runs[i].end >= since) return true;
            if (runs[i].start < since && runs[i].ended) return false;
            before = runs[i].id;
        }
        if (count < PAGE_RUNS) return false;
    }
}

}  // namespace

void chains_run_ended(const char* name, run_result result, time_value now, std::vector<event_node*>* passed) {
    std::vector<event_node*> followers;
    for (event_node* node = event_list; node != nullptr; node = node->next) {
        const event* ev = node->event;
        if (!ev->has_extras || ev->disabled) continue;
        const event_flow flow = event_flow_of(ev);
        if (flow.after.empty() || compare_nocase(flow.after.c_str(), name) != 0 || node->next_time <= now)
            continue;
        if (result_matches(flow.after_result, result))
            followers.push_back(node);
        else
            passed->push_back(node);
    }
    for (event_node* node : followers) {
        event_unlink(node);
        event_insert_at(node, now);
    }
}

std::string chains_only_if_reason(const event* ev, time_value now) {
    if (!ev->has_extras) return "";
    const event_flow flow = event_flow_of(ev);
    if (flow.only_if.empty() || ended_ok_since(flow.only_if.c_str(), now - flow.only_if_seconds)) return "";
    return flow.only_if + " did not succeed within " + window_text(flow.only_if_seconds);
}

std::string chains_cycle(const event* ev) {
    if (!ev->has_extras) return "";
    const event_flow flow = event_flow_of(ev);
    if (flow.after.empty()) return "";
    return flow_cycle(event_name_of(ev), flow.after, [](const std::string& name) -> std::string {
        const event_node* node = event_find(name.c_str());
        return node != nullptr && node->event->has_extras ? event_flow_of(node->event).after : "";
    });
}

namespace {

// Whether the record has an After or Only-if row that names `name`.
bool names_event(const event* ev, const char* name) {
    if (!ev->has_extras) return false;
    const event_flow flow = event_flow_of(ev);
    return (!flow.after.empty() && compare_nocase(flow.after.c_str(), name) == 0) ||
           (!flow.only_if.empty() && compare_nocase(flow.only_if.c_str(), name) == 0);
}

// The node takes `made` in place of its record, which `changes` keeps. Its
// times are those of the old record: an occurrence due and waiting (for a
// slot, its group) stays due, unless the new record is disabled.
void replace_record(event_node* node, owned<event> made, chain_changes* changes) {
    changes->old.push_back({node, node->event, node->next_time});
    event_unlink(node);
    node->event = made.release();
    event_insert_at(node, node->event->disabled ? TIME_NEVER : node->next_time);
}

std::vector<event_node*> nodes_naming(const char* name) {
    std::vector<event_node*> nodes;
    for (event_node* node = event_list; node != nullptr; node = node->next)
        if (names_event(node->event, name)) nodes.push_back(node);
    return nodes;
}

}  // namespace

void chains_rename(const char* old_name, const char* new_name, chain_changes* changes) {
    if (compare_nocase(old_name, new_name) == 0) return;
    for (event_node* node : nodes_naming(old_name)) {
        event_load(node->event);
        extra_row row;
        for (const unsigned char* at = event_extras_of(node->event); (at = extra_next(at, &row)) != nullptr;)
            if ((row.kind == EXTRA_AFTER || row.kind == EXTRA_ONLY_IF) &&
                compare_nocase(flow_named_event(row.kind, row.text).c_str(), old_name) == 0)
                event_flow_row(row.kind, flow_renamed(row.kind, row.text, new_name).c_str());
        replace_record(node, event_make(), changes);
    }
}

void chains_orphan(const char* name, chain_changes* changes) {
    for (event_node* node : nodes_naming(name)) {
        if (node->event->disabled) continue;
        changes->deleted = name;
        owned<event> copy = event_copy(node->event);
        copy->disabled = true;
        replace_record(node, std::move(copy), changes);
    }
}

void chains_keep(chain_changes* changes) {
    for (auto& [node, old, next_time] : changes->old) {
        if (!changes->deleted.empty())
            note_errorf(COND_NOTICE, "Disabled \"%.40s\": it follows \"%.40s\", which was deleted.",
                        event_name_of(node->event), changes->deleted.c_str());
        event_record_free(old);
    }
    changes->old.clear();
}

void chains_undo(chain_changes* changes) {
    for (auto it = changes->old.rbegin(); it != changes->old.rend(); ++it) {
        event_unlink(it->node);
        event_record_free(it->node->event);
        it->node->event = it->record;
        event_insert_at(it->node, it->next_time);  // an occurrence due and waiting stays due
    }
    changes->old.clear();
}
