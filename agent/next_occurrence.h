// The next minute at which an event's time pattern matches.
#pragma once

#include "common/timeconv.h"
#include "event/event.h"

// The first whole minute strictly after the minute of `now` at which the event
// matches, in local standard time, or TIME_NEVER.
time_value next_occurrence(const event* ev, time_value now);
