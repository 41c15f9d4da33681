// The change counters; atomic, as run records may be written off the loop.
#include "agent/changes.h"

#include <atomic>

namespace {

std::atomic<int64_t> events{1};
std::atomic<int64_t> runs{1};

}  // namespace

void changes_event_list() { ++events; }
void changes_run() { ++runs; }
change_counters changes_now() { return {events.load(), runs.load()}; }
