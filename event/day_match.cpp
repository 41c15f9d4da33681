// The days of a month that an event's day sets pick, as one bit per day, and
// the Gregorian calendar facts that takes.
#include "event/day_match.h"

#include <cstring>

#include "common/timeconv.h"

namespace {

constexpr uint32_t ALL_MONTH_DAYS = (uint32_t(1) << 31) - 1;
constexpr uint32_t ALL_WEEK_DAYS = 0x7f;
constexpr uint8_t ALL_NTH = 0x3f;
// One bit in each of the five weeks a month can touch, 7 days apart: a week
// of 7 bits times this is that week repeated.
constexpr uint32_t ONE_A_WEEK = 1u | 1u << 7 | 1u << 14 | 1u << 21 | 1u << 28;

uint32_t reverse_bits(uint32_t v) {
    v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
    v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
    v = (v >> 4 & 0x0f0f0f0fu) | (v & 0x0f0f0f0fu) << 4;
    v = (v >> 8 & 0x00ff00ffu) | (v & 0x00ff00ffu) << 8;
    return v >> 16 | v << 16;
}

// Bit k of `from_end` is day length - k, which is bit length - k - 1 of a
// month mask: the reversed set, moved down so that bit 0 lands on the last day.
uint32_t from_end_days(uint32_t from_end, int length) { return reverse_bits(from_end) >> (32 - length); }

// A week set maps Monday to bit 0, so day d, whose weekday counts from
// Sunday = 0, tests bit (weekday + 6) mod 7: rotating the week set to start at
// the weekday of the 1st and repeating it gives the whole month.
uint32_t week_days(uint32_t week_set, int first_weekday) {
    const uint32_t week = ((week_set >> first_weekday) | (week_set << (7 - first_weekday))) & ALL_WEEK_DAYS;
    return week * ONE_A_WEEK;
}

// The n-th weekdays: weekday w first falls on bit (w - first_weekday) mod 7
// of the month, and its n-th a week later each time; its last is the 4th or
// the 5th, whichever the month still holds.
uint32_t nth_days(const uint8_t nth_weekdays[7], int first_weekday, int length) {
    uint32_t days = 0;
    for (int w = 0; w < 7; ++w) {
        if (nth_weekdays[w] == 0) continue;
        const int first = (w - first_weekday + 7) % 7;
        const int count = (length - 1 - first) / 7 + 1;
        uint32_t picks = nth_weekdays[w] & ~NTH_LAST_BIT;  // bit n-1: the n-th
        if (nth_weekdays[w] & NTH_LAST_BIT) picks |= 1u << (count - 1);
        // The n-th as bit 7(n-1) of a week-spaced mask, then moved to the first.
        uint32_t spread = 0;
        for (int n = 0; n < count; ++n)
            if (picks >> n & 1) spread |= 1u << (7 * n);
        days |= spread << first;
    }
    return days;
}

}  // namespace

// 1 January 1970 was a Thursday.
int calendar_weekday(int year, int month, int day) {
    const int64_t w = (days_from_civil(year, month + 1, day) + 4) % 7;
    return int(w < 0 ? w + 7 : w);
}

bool day_pattern_make(const event* ev, day_pattern* p) {
    p->by_week = ev->days != 0 && ev->day_kind == DAY_OF_WEEK;
    p->days = ev->days & (p->by_week ? ALL_WEEK_DAYS : ALL_MONTH_DAYS);
    p->days_from_end = ev->days_from_end & ALL_MONTH_DAYS;
    // The seven bytes at once: each keeps its six bits that stand for days.
    uint64_t nth = 0;
    std::memcpy(&nth, ev->nth_weekdays, 7);
    const bool any_nth = nth != 0;
    nth &= ALL_NTH * 0x01010101010101ull;
    std::memcpy(p->nth_weekdays, &nth, 7);
    p->has_nth = nth != 0;
    if (ev->days == 0 && ev->days_from_end == 0 && !any_nth) p->days = ALL_MONTH_DAYS;
    p->month_days_only = !p->by_week && p->days_from_end == 0 && !p->has_nth;
    return p->days != 0 || p->days_from_end != 0 || p->has_nth;
}

uint32_t day_pattern_month_by_forms(const day_pattern& p, int year, int month) {
    const int length = calendar_month_length(year, month);
    uint32_t days = p.by_week ? 0 : p.days;
    if (p.days_from_end != 0) days |= from_end_days(p.days_from_end, length);
    if ((p.by_week && p.days != 0) || p.has_nth) {
        const int first_weekday = (calendar_weekday(year, month, 1) + 6) % 7;  // 0 = Monday
        if (p.by_week) days |= week_days(p.days, first_weekday);
        if (p.has_nth) days |= nth_days(p.nth_weekdays, first_weekday, length);
    }
    return days & ((uint32_t(1) << length) - 1);
}

// Every month holds every weekday and its 1st to 4th, and some year puts a 5th
// into any month of 29 days or more; days of the month and days from the end
// depend on the length.
uint32_t day_pattern_possible_months(const day_pattern& p) {
    if (p.has_nth || p.by_week) return 0xfff;
    uint32_t months = 0;
    for (int m = 0; m < 12; ++m) {
        const int longest = m == 1 ? 29 : calendar_month_length(1, m);
        if (((p.days | p.days_from_end) & ((uint32_t(1) << longest) - 1)) != 0) months |= 1u << m;
    }
    return months;
}
