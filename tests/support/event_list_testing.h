// What tests that drive the agent's event list directly share: emptying it
// the way the agent does, node by node through event_unlink.
#pragma once

#include "agent/event_list.h"

inline void clear_event_list() {
    while (event_list != nullptr) {
        event_node* node = event_list;
        event_unlink(node);
        event_node_free(node);
    }
}
