// The next and the previous minute at which an event's time pattern matches.
#pragma once

#include "common/timeconv.h"
#include "event/event.h"

// The first whole minute strictly after the minute of `now` at which the event
// matches, in local standard time, or TIME_NEVER.
time_value next_occurrence(const event* ev, time_value now);

// Moves *t (local standard time) to the first whole minute after its own
// minute at which the event matches, with seconds 0, and keeps its day of the
// week and day of the year true to the new date. False when no later minute
// can ever match (the record is then left unspecified).
bool find_next(const event* ev, broken_time* t);

// The last whole minute that begins at or before `now` at which the event
// matches, in local standard time (the minute of `now` itself when it
// matches), or TIME_NEVER when none does from the year 1901 on.
time_value previous_occurrence(const event* ev, time_value now);

// Moves *t (local standard time) to the last whole minute at or before its
// own minute at which the event matches, with seconds 0, as find_next does
// forwards. False when no such minute exists from 1901 on.
bool find_previous(const event* ev, broken_time* t);
