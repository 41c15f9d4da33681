// The agent's event list in ascending order of next occurrence (equal times in
// insertion order) and its lookup by name through the trees of event_index.
#include "agent/event_list.h"

#include "agent/agent.h"
#include "agent/event_index.h"
#include "agent/start_blocks.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "event/flow_rows.h"
#include "event/next_on_clock.h"

#include <algorithm>
#include <random>
#include <unordered_map>

event_node* event_list = nullptr;
node_chain run_queue{&node_schedule::queue, nullptr, nullptr};
node_chain planned_tries{&node_schedule::retry, nullptr, nullptr};

namespace {

// The nodes the scheduler keeps something of. An entry stays where it was
// made until its node is released.
std::unordered_map<const event_node*, node_schedule> schedules;

std::size_t linked_with_extras = 0;  // event_list_with_extras

}  // namespace

node_schedule& schedule_of(event_node* node) { return schedules[node]; }

const node_schedule& schedule_seen(const event_node* node) {
    static const node_schedule none{};
    if (schedules.empty()) return none;
    const auto found = schedules.find(node);
    return found != schedules.end() ? found->second : none;
}

void chain_append(node_chain* chain, event_node* node) {
    node_link& link = schedule_of(node).*chain->link;
    link.prev = chain->last;
    link.next = nullptr;
    if (chain->last != nullptr)
        (schedule_of(chain->last).*chain->link).next = node;
    else
        chain->first = node;
    chain->last = node;
}

void chain_remove(node_chain* chain, event_node* node) {
    node_link& link = schedule_of(node).*chain->link;
    if (link.prev != nullptr)
        (schedule_of(link.prev).*chain->link).next = link.next;
    else
        chain->first = link.next;
    if (link.next != nullptr)
        (schedule_of(link.next).*chain->link).prev = link.prev;
    else
        chain->last = link.prev;
    link = {};
}

bool chain_holds(const node_chain* chain, const event_node* node) {
    return chain->first == node || (schedule_seen(node).*chain->link).prev != nullptr;
}

event_node* event_node_new(const char* caller, owned<::event> ev) {
    auto* node = static_cast<event_node*>(named_alloc(caller, "new event", sizeof(event_node)));
    *node = event_node{};
    node->event = ev.release();
    return node;
}

namespace {

void release(event_node* node) {
    schedules.erase(node);
    event_record_free(node->event);
    if (!start_blocks_release(node, sizeof *node)) std::free(node);
}

}  // namespace

void event_node_free(event_node* node) {
    if (chain_holds(&run_queue, node)) chain_remove(&run_queue, node);
    if (chain_holds(&planned_tries, node)) chain_remove(&planned_tries, node);
    if (schedule_seen(node).run != nullptr)
        schedule_of(node).released = true;
    else
        release(node);
}

bool event_node_run_ended(event_node* node) {
    const auto found = schedules.find(node);
    if (found == schedules.end()) return false;
    found->second.run = nullptr;
    if (!found->second.released) return false;
    release(node);
    return true;
}

void event_record_free(::event* ev) {
    if (!start_blocks_release(ev, event_size(ev))) std::free(ev);
}

// The first node from the head whose name equals `name` without regard to
// case, or null.
event_node* event_find(const char* name) { return index_first_named(name); }

event_node* event_find_next(const char* name) { return index_next_named(name); }

namespace {

// A new delay of 0 to Random-delay - 1 whole minutes for the occurrence at
// t, held so that the start stays within the deadline (less what a spread
// took of it) and before the next occurrence.
time_value random_delay(const ::event* ev, time_value t) {
    const int most = event_flow_of(ev).random_delay;
    if (most <= 1) return 0;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    int64_t limit = most - 1;
    if (ev->deadline != LIMIT_NONE)
        limit = std::min<int64_t>(limit, ev->deadline - (t - occurrence_unmoved_on(ev, t, agent_clock)) / 60);
    const time_value next = next_occurrence_unskipped_on(ev, t, agent_clock);
    if (next != TIME_NEVER) limit = std::min<int64_t>(limit, (next - t) / 60 - 1);
    if (limit <= 0) return 0;
    return 60 * std::uniform_int_distribution<int64_t>(0, limit)(random);
}

}  // namespace

time_value event_next_time(const event_node* node, time_value from) {
    // Occurrences that skip rows or a pause leave out come too, so that the
    // scheduler can record each one as skipped as it comes.
    if (node->event->disabled) return TIME_NEVER;
    const time_value t = next_occurrence_unskipped_on(node->event, from, agent_clock);
    if (t == TIME_NEVER || !node->event->has_extras) return t;
    return t + random_delay(node->event, t);
}

void event_insert(event_node* node) { event_insert_at(node, event_next_time(node, svc_time_now())); }

// Links the node in after every node whose time is not later, so that equal
// times keep the order of insertion and events that never occur again
// collect at the end. The time tree gives that place without walking the list.
void event_insert_at(event_node* node, time_value next_time) {
    node->next_time = next_time;
    event_node* previous = index_last_not_after(node->next_time);
    node->next = previous != nullptr ? previous->next : event_list;
    (previous != nullptr ? previous->next : event_list) = node;
    index_add(node);
    linked_with_extras += node->event->has_extras;
}

void event_insert_all(event_node* chain, std::size_t count) {
    if (event_list != nullptr) {
        for (event_node* node = chain; node != nullptr;) {
            event_node* next = node->next;  // event_insert relinks it
            event_insert(node);
            node = next;
        }
        return;
    }
    const time_value now = svc_time_now();
    for (event_node* node = chain; node != nullptr; node = node->next) {
        node->next_time = event_next_time(node, now);
        linked_with_extras += node->event->has_extras;
    }
    event_list = index_build(chain, count);
}

// Takes the node out of the list; its own links are left as they were. The
// list links forward only: the node before it is found in the time tree,
// on the way down that takes it out anyway.
void event_unlink(event_node* node) {
    event_node* previous = index_remove(node);
    (previous != nullptr ? previous->next : event_list) = node->next;
    linked_with_extras -= node->event->has_extras;
}

std::size_t event_list_with_extras() { return linked_with_extras; }
