// Why an event's last occurrence did not run, from the event, its status and
// its run history, in the words the desktop panel and `skedo status NAME`
// show; "" when it ran (or nothing tells).
#pragma once

#include <string>

#include "common/timeconv.h"
#include "event/event.h"
#include "event/run_record.h"

// `now` is the agent's time, and the minute said is on `clock`, the agent's.
std::string why_not_run_text(const event* ev, const event_status& st, time_value now, time_clock clock);
