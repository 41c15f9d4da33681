// The queue of runs asked for by hand, as marks on the nodes in request order.
// Taking one walks the list; runs by hand are few and the walk is short next
// to starting a program.
#include "agent/run_queue.h"

namespace {

uint64_t last_order = 0;  // order of the newest request
int waiting = 0;          // marks set and not taken; may overcount after a delete

}  // namespace

void run_queue_add(event_node* node, time_value now) {
    if (node->queued != 0) return;
    node->queued = ++last_order;
    node->queued_at = now;
    ++waiting;
}

void run_queue_drop(event_node* node) {
    if (node->queued == 0) return;
    node->queued = 0;
    --waiting;
}

bool run_queue_waiting() { return waiting > 0; }

event_node* run_queue_take() {
    if (waiting <= 0) return nullptr;
    event_node* oldest = nullptr;
    for (event_node* node = event_list; node != nullptr; node = node->next)
        if (node->queued != 0 && (oldest == nullptr || node->queued < oldest->queued)) oldest = node;
    if (oldest == nullptr) {
        waiting = 0;
        return nullptr;
    }
    run_queue_drop(oldest);
    return oldest;
}
