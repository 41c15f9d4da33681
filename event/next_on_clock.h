// The next occurrence of an event on a chosen clock: local standard time, or
// the local wall clock with its changes for daylight saving.
#pragma once

#include "common/timeconv.h"
#include "event/event.h"

// The first moment after the minute of `now` at which the event is due on
// `clock`, or TIME_NEVER. CLOCK_STANDARD is next_occurrence itself. On the
// wall clock the pattern matches wall-clock minutes, and a change of clock
// is met by these rules:
// - matching minutes that a change skips (spring forward) make one run, at
//   the moment of the jump, the first minute after it;
// - a matching minute that a change repeats (fall back) runs once, at its
//   first pass, for an event limited to given hours; an event for every hour
//   follows the clock through both passes, so that an every-minute event
//   runs once in every real minute and an hourly one once in every real hour.
// An event with a zone of its own (a "Zone" row) is searched on that zone's
// wall clock instead of `clock`; skipped days, skipped minutes and the time
// before the end of a pause are left out, each read on the event's clock.
time_value next_occurrence_on(const event* ev, time_value now, time_clock clock);

// The latest moment at or before `now` at which the event was due on
// `clock`, by the same rules (a skipped minute was due at the jump, a
// repeated one at its first pass or, for an event for every hour, at its
// later pass), or TIME_NEVER. CLOCK_STANDARD is previous_occurrence.
time_value previous_occurrence_on(const event* ev, time_value now, time_clock clock);

// Calendar seconds of the moment t on the event's clock: its zone's wall
// clock, or `clock`. Skipped days, skipped minutes and pauses are read so.
int64_t event_calendar_of(const event* ev, time_value t, time_clock clock);

// Whether the event has skipped days, skipped minutes or a pause.
bool event_has_skips(const event* ev);
// The next occurrence with none of those left out, for the agent, which
// records each occurrence they leave out as it comes.
time_value next_occurrence_unskipped_on(const event* ev, time_value now, time_clock clock);
// The minute of the time pattern that a spread or a random delay moved to
// t: the latest occurrence of the pattern at or before t (t itself for an
// event without either).
time_value occurrence_unmoved_on(const event* ev, time_value t, time_clock clock);
// The minutes a Spread row moves each occurrence, before its limits: a hash
// of the user and the event's name; 0 without the row.
int event_spread_offset(const event* ev);
// Why the occurrence at t is left out ("a skipped day", "skipped once",
// "paused"), or null when it is not.
const char* occurrence_skip_reason(const event* ev, time_value t, time_clock clock);
