// The queue of runs asked for by hand: a short array in request order. Runs
// by hand are few, so searching it is cheaper than a mark on every node.
#include "agent/run_queue.h"

#include <cstddef>

#include "common/alloc.h"

namespace {

struct queued_run {
    event_node* node;
    time_value queued_at;
};

queued_run* runs = nullptr;  // oldest first
std::size_t count = 0;
std::size_t room = 0;

std::size_t place_of(const event_node* node) {
    std::size_t i = 0;
    while (i < count && runs[i].node != node) ++i;
    return i;
}

void remove_at(std::size_t i) {
    for (; i + 1 < count; ++i) runs[i] = runs[i + 1];
    --count;
}

}  // namespace

void run_queue_add(event_node* node, time_value now) {
    if (run_queue_holds(node)) return;
    if (count == room) {
        const std::size_t grown = room != 0 ? 2 * room : 8;
        runs =
            static_cast<queued_run*>(named_realloc("run_queue_add", "run queue", runs, grown * sizeof *runs));
        room = grown;
    }
    runs[count++] = {node, now};
}

void run_queue_drop(const event_node* node) {
    const std::size_t i = place_of(node);
    if (i < count) remove_at(i);
}

bool run_queue_waiting() { return count > 0; }

bool run_queue_holds(const event_node* node) { return place_of(node) < count; }

event_node* run_queue_take(time_value* queued_at) {
    if (count == 0) return nullptr;
    event_node* oldest = runs[0].node;
    *queued_at = runs[0].queued_at;
    remove_at(0);
    return oldest;
}
