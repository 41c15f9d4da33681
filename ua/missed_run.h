// Why an event's last occurrence did not run, from its status and its run
// history, in the words the panel shows; "" when it ran (or nothing tells).
#pragma once

#include <string>

#include "common/timeconv.h"
#include "event/event.h"
#include "event/run_protocol.h"

std::string why_not_run_text(const event* ev, const event_status& st, time_value now);
