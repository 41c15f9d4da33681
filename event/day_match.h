// Which days of a month an event's day sets pick: days of the month or of the
// week, days counted back from the month's last day, and n-th weekdays. Shared
// by every calendar search, forwards or backwards.
#pragma once

#include <cstdint>

#include "event/event.h"

// Gregorian calendar helpers; months count from 0 = January.
bool calendar_is_leap(int year);
int calendar_month_length(int year, int month);
int calendar_weekday(int year, int month, int day);  // 0 = Sunday

// An event's day sets reduced to the bits that stand for real days.
struct day_pattern {
    bool every_day;           // all three sets of the record are empty
    bool by_week;             // `days` holds days of the week
    uint32_t days;            // as the record's: by month bit d-1 = day d, by week bit 0 = Monday
    uint32_t days_from_end;   // bit k: k days before the last day
    uint8_t nth_weekdays[7];  // as the record's: bit n-1 = n-th, bit 5 = last
    bool has_nth;             // some weekday has an n-th set
};

// Fills `p` from the event's day sets. False when no day of any month can
// match them (every set holds only bits that stand for nothing).
bool day_pattern_make(const event* ev, day_pattern* p);

// The days of the given month that match: bit d-1 for day d.
uint32_t day_pattern_month(const day_pattern& p, int year, int month);

// True when the longest form of `month` (February of a leap year) has some
// matching day: a month for which this is false never matches.
bool day_pattern_month_possible(const day_pattern& p, int month);

// Whether day `day` (1..31) of the month matches.
inline bool day_pattern_matches(const day_pattern& p, int year, int month, int day) {
    return (day_pattern_month(p, year, month) >> (day - 1) & 1) != 0;
}
