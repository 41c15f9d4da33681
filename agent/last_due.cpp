// The last due minutes by node.
#include "agent/last_due.h"

#include <new>
#include <unordered_map>

namespace {

std::unordered_map<const event_node*, time_value> last_due;

}  // namespace

time_value last_due_of(const event_node* node) {
    if (last_due.empty()) return 0;
    const auto found = last_due.find(node);
    return found != last_due.end() ? found->second : 0;
}

// Out of memory, the event only loses its guard.
void last_due_set(const event_node* node, time_value due) {
    try {
        last_due[node] = due;
    } catch (const std::bad_alloc&) {}
}

void last_due_forget(const event_node* node) { last_due.erase(node); }
