// The nodes and records of the events read at start-up, each node with its
// record right behind it, laid out in file order in a few large blocks:
// no allocation header and no rounding per event, and the walks of the list
// through a file the agent wrote (in list order) run through memory in order.
// A block is released once every node and record in it is. Used by the
// agent's loop only.
#pragma once

#include <cstddef>

#include "agent/event_list.h"

// A new node for a copy of `ev` (which stays the caller's), not yet in the
// list; `caller` names who asked, for an allocation failure.
event_node* start_block_node(const char* caller, const event* ev);
// Starts fetching a node's memory and, for a node made here, its record
// right behind it, for a pass that comes to the node soon.
inline void start_block_fetch(const event_node* node) {
    const char* bytes = reinterpret_cast<const char*>(node);
    for (int line = 0; line < 4; ++line) __builtin_prefetch(bytes + 64 * line);
}
// Releases a node or record of `size` bytes if it lies in a block; false
// when it does not, and the caller frees it.
bool start_blocks_release(void* piece, std::size_t size);
