// Events and database texts that the benchmarks and the load driver share:
// a typical event, a varied load of many events, and their database text.
#pragma once

#include <string>

#include "event/event.h"

// The daily backup of the manual's example: Monday to Friday 18:30, no
// priority of its own.
owned<event> bench_typical_event();

// Event `index` of a load: a distinct name (case mixed, names not in the
// order of the events' times), one of a few everyday patterns, all in years
// to come so that none falls due while a benchmark runs; one in a hundred
// never occurs again.
owned<event> bench_load_event(int index);

// A database text holding events 0 .. count - 1 of the load, in that order,
// as the agent writes it.
std::string bench_database_text(int count);

// The name of load event `index`, as bench_load_event gives it.
std::string bench_load_name(int index);
