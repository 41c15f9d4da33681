// Run times as the desktop program shows them: the next few minutes at which
// an event's pattern matches, by the agent's own calendar search, and the
// texts for times and for a run (in the words of words_of_run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/timeconv.h"
#include "event/event.h"
#include "event/run_record.h"

// The clock the times follow: the agent's (local standard time until told).
void run_times_use_clock(time_clock clock);

// The next `count` run times after `from`, each after the one before; fewer
// (none for a pattern that cannot match) when the pattern runs out.
std::vector<time_value> next_run_times(const event* ev, time_value from, int count);

// "Thu 2026-12-24 14:30", on the agent's clock.
std::string run_time_text(time_value t);
// "2026-12-24 14:30:05".
std::string stamp_text(time_value t);
// "2026-12-24 14:30:05, 12s, ok", with "manual" for a run started by hand:
// the words of words_of_run.
std::string run_text(const run_record& run);
