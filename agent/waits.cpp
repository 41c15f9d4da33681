// The waiting events and the check of a group's places. A group's programs
// are counted among the programs that run now, by the Group row of the event
// each one's name finds.
#include "agent/waits.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/agent.h"
#include "agent/runs.h"
#include "common/nocase.h"
#include "common/timeconv.h"
#include "event/flow_rows.h"

namespace {

struct waiting {
    const event_node* node;
    wait_entry entry;
};
std::vector<waiting> waits;  // in the order they began to wait

struct group_count {
    const std::string* group;
    int members = 0;
    running_entry first{};  // the member that has run longest
};

void count_member(const running_entry* run, void* context) {
    auto* count = static_cast<group_count*>(context);
    const event_node* node = event_find(run->name);
    if (node == nullptr || !node->event->has_extras) return;
    const std::string group = event_flow_of(node->event).group;
    if (group.empty() || compare_nocase(group.c_str(), count->group->c_str()) != 0) return;
    if (count->members == 0 || run->start < count->first.start) count->first = *run;
    ++count->members;
}

}  // namespace

void waits_set(const event_node* node, time_value since, const std::string& reason) {
    for (waiting& w : waits) {
        if (w.node != node) continue;
        w.entry.reason = reason;
        return;
    }
    waits.push_back({node, {since, reason}});
}

void waits_forget(const event_node* node) {
    waits.erase(std::remove_if(waits.begin(), waits.end(), [&](const waiting& w) { return w.node == node; }),
                waits.end());
}

void waits_each(void (*put)(const event_node* node, const wait_entry& entry, void* context), void* context) {
    for (const waiting& w : waits) put(w.node, w.entry, context);
}

std::string group_full_reason(const event_node* node) {
    if (!node->event->has_extras) return "";
    const event_flow flow = event_flow_of(node->event);
    if (flow.group.empty()) return "";
    group_count count{&flow.group};
    runs_each(count_member, &count);
    if (count.members < flow.group_size) return "";
    char since[16];
    format_time(since, count.first.start, agent_clock);
    return "group " + flow.group + " busy (" + count.first.name + " since " + std::string(since, 5) + ")";
}
