// Which days of a month an event's day sets pick: days of the month or of the
// week, days counted back from the month's last day, and n-th weekdays. Shared
// by every calendar search, forwards or backwards.
#pragma once

#include <cstdint>

#include "event/event.h"

// Gregorian calendar helpers; months count from 0 = January.
inline bool calendar_is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
inline int calendar_month_length(int year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && calendar_is_leap(year) ? 29 : lengths[month];
}
int calendar_weekday(int year, int month, int day);  // 0 = Sunday

// An event's day sets reduced to the bits that stand for real days. All
// three sets of the record empty (every day) becomes every day of the month.
struct day_pattern {
    bool by_week;             // `days` holds days of the week
    uint32_t days;            // as the record's: by month bit d-1 = day d, by week bit 0 = Monday
    uint32_t days_from_end;   // bit k: k days before the last day
    uint8_t nth_weekdays[7];  // as the record's: bit n-1 = n-th, NTH_LAST_BIT = last
    bool has_nth;             // some weekday has an n-th set
    bool month_days_only;     // neither weekdays nor days from the end take part
};

// Fills `p` from the event's day sets. False when no day of any month can
// match them (every set holds only bits that stand for nothing).
bool day_pattern_make(const event* ev, day_pattern* p);

// The days of the given month that match when weekdays or days from the end
// take part: bit d-1 for day d.
uint32_t day_pattern_month_by_forms(const day_pattern& p, int year, int month);

// The days of the given month that match: bit d-1 for day d.
inline uint32_t day_pattern_month(const day_pattern& p, int year, int month) {
    if (!p.month_days_only) return day_pattern_month_by_forms(p, year, month);
    return p.days & ((uint32_t(1) << calendar_month_length(year, month)) - 1);
}

// Whether day `day` (1..31) of the month matches.
inline bool day_pattern_matches(const day_pattern& p, int year, int month, int day) {
    return (day_pattern_month(p, year, month) >> (day - 1) & 1) != 0;
}

// The months (bit m, 0 = January) whose longest form (February of a leap
// year) has some matching day: the others never match.
uint32_t day_pattern_possible_months(const day_pattern& p);
