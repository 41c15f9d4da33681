// The dead-man's switch of events with an Expect-success row: an event that
// has had no ok run for that long raises an alert, once (a log line, an
// `alert` row in the run history, the journal); its next ok run clears it
// ("recovered", the same ways). The history keeps a raised alert over a
// restart.
#pragma once

#include "common/timeconv.h"

// Once a minute, and at once after a change of the event list (the calls
// between do nothing): each event with the row is looked at. `now` is the agent's wall clock.
void expect_check(time_value now);
// A run of the event ended ok at `now`.
void expect_on_ok(const char* name, time_value now);
