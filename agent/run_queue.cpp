// The queue of runs asked for by hand, on the chain the nodes carry.
#include "agent/run_queue.h"

void run_queue_add(event_node* node, time_value now) {
    if (run_queue_holds(node)) return;
    schedule_of(node).queued_at = now;
    chain_append(&run_queue, node);
}

void run_queue_drop(event_node* node) {
    if (!run_queue_holds(node)) return;
    chain_remove(&run_queue, node);
    schedule_of(node).queued_at = 0;
}

bool run_queue_waiting() { return run_queue.first != nullptr; }

bool run_queue_holds(const event_node* node) { return chain_holds(&run_queue, node); }
