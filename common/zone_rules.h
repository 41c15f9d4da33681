// Time zones other than the process's own: a zone of the system's zone data
// (a compiled file under /usr/share/zoneinfo, or TZDIR) or a POSIX rule string
// as TZ takes ("EST5EDT,M3.2.0,M11.1.0"), read once and kept for the life of
// the process, so that an event can keep its own clock whatever TZ says.
#pragma once

#include <cstdint>

#include "common/timeconv.h"

struct zone_rules;  // the offsets of one zone, owned by the table of zones

// The zone that `text` names, read on first use; null when no zone of the
// system's data has that name and it is no POSIX rule string either, or when
// the table already holds ZONES_MOST zones. Safe from any thread.
const zone_rules* zone_find(const char* text);
constexpr int ZONES_MOST = 256;

// Seconds the zone's wall clock is ahead of UTC at t, and whether daylight
// saving is in effect then.
struct zone_state {
    int32_t east;
    bool daylight;
    bool operator==(const zone_state&) const = default;
};
zone_state zone_state_at(const zone_rules* zone, time_value t);
