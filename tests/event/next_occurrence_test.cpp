// The next- and previous-occurrence searches against tables of patterns and
// starting moments, in local standard time, with expected moments computed by
// std::chrono, and against day-by-day reference walks on random patterns.
#include "event/next_occurrence.h"
#include "common/alloc.h"
#include "support/tz_pin.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

namespace ch = std::chrono;

// Packs values into a bit set, with bit 0 standing for `base`. Each value less the base must lie
// in 0..63, or the shift is undefined. Duplicates merge, and an empty list gives 0, which the
// patterns read as no restriction.
uint64_t bits(std::initializer_list<int> values, int base = 0) {
    uint64_t set = 0;
    for (int v : values) set |= uint64_t(1) << (v - base);
    return set;
}

// Days of the month count from 1; every other set from 0.
uint64_t mdays(std::initializer_list<int> days) { return bits(days, 1); }

// Weekdays count from Monday here, while the broken-down time checked further down has Sunday as
// 0, so the two numberings must not be mixed.
constexpr int MON = 0, TUE = 1, FRI = 4, SUN = 6;

// n-th weekdays: {weekday, n} pairs, n 1..5 or NTH_LAST.
std::array<uint8_t, 7> nth(std::initializer_list<std::array<int, 2>> picks) {
    std::array<uint8_t, 7> set{};
    // Picks for the same weekday are merged with OR. {TUE, 3} sets bit 2 in entry 1, while
    // NTH_LAST is tested first because it has a bit of its own and is no position to shift by.
    for (const auto& [day, n] : picks)
        set[day] = uint8_t(set[day] | (n == NTH_LAST ? NTH_LAST_BIT : 1u << (n - 1)));
    return set;
}

// A default pattern matches every minute, since a zero set or an empty year list restricts
// nothing. The three day fields are alternatives: a date matching one of them is enough, and only
// when all three are empty does every day match. Designated initialisers must name the fields in
// this order.
struct pattern {
    uint64_t months = 0;
    int16_t day_kind = DAY_OF_MONTH;
    // Bit 0 is the 1st of the month or Monday, depending on `day_kind`.
    uint64_t days = 0;
    uint32_t from_end = 0;         // bit k: k days before the last
    std::array<uint8_t, 7> nth{};  // as the record's nth_weekdays
    uint64_t hours = 0;
    uint64_t minutes = 0;
    // Both ends of a range are included.
    std::vector<year_range> years;
};

// The year is written in full, unlike the broken-down time, where 1991 is 91.
struct moment {
    int year, month, day, hour, minute, second;  // month 1..12 here
};

ch::sys_days day_of(const moment& m) {
    return ch::year_month_day{ch::year{m.year}, ch::month{unsigned(m.month)}, ch::day{unsigned(m.day)}};
}

// Turns a wall-clock moment into seconds since the epoch. `offset_west` is the zone's distance
// west of UTC in seconds and is added: 09:00 with 5 * 3600 becomes 14:00 UTC.
time_value at(const moment& m, int offset_west = 0) {
    const auto t =
        day_of(m) + ch::hours{m.hour} + ch::minutes{m.minute} + ch::seconds{m.second + offset_west};
    return t.time_since_epoch().count();
}

using event_ptr = owned<event>;

event_ptr make_event(const pattern& p) {
    event_reset();
    event_name("t");
    event_set_months(uint16_t(p.months));
    event_set_days(p.day_kind, uint32_t(p.days));
    event_set_days_from_end(p.from_end);
    event_set_nth_weekdays(p.nth.data());
    event_set_hours(uint32_t(p.hours));
    event_set_minutes(uint32_t(p.minutes), uint32_t(p.minutes >> 32));
    for (const year_range& r : p.years) event_year(r.first, r.last);
    return event_make();
}

// When `never` is set the search must return TIME_NEVER, and `expected` is not looked at.
struct search_case {
    const char* what;
    pattern when;
    moment now;
    bool never;
    moment expected;
};

// A filler for the `expected` column. Month 0 and day 0 make no date, so it must not be passed to
// `at`.
constexpr moment NEVER{};

// Patterns that both searches are tried on, forwards and backwards.
const pattern MINUTE_30{.minutes = bits({30})};
const pattern AT_0930{.hours = bits({9}), .minutes = bits({30})};
// The gap of 1991 and 1992 is used in both directions: forwards from the end of 1990 to 1993, and
// backwards from the start of 1993 to 1990.
const pattern AT_1005_IN_1990_AND_1993_TO_1995{
    .hours = bits({10}), .minutes = bits({5}), .years = {{1990, 1990}, {1993, 1995}}};
const pattern DAY_31_AT_MIDNIGHT{.days = mdays({31}), .hours = bits({0}), .minutes = bits({0})};
// Months count from 0, so bit 1 is February.
const pattern FEB_29_AT_MIDNIGHT{
    .months = bits({1}), .days = mdays({29}), .hours = bits({0}), .minutes = bits({0})};
// No year has this date, so a search has to give up by itself instead of going on from year to
// year.
const pattern FEB_30{.months = bits({1}), .days = mdays({30})};
const pattern MONDAY_AT_0800{
    .day_kind = DAY_OF_WEEK, .days = bits({MON}), .hours = bits({8}), .minutes = bits({0})};
// `days` stays 0 here, yet the pattern does not match every day, because the n-th weekday set is
// not empty.
const pattern FIRST_MONDAY_AT_0900{.nth = nth({{MON, 1}}), .hours = bits({9}), .minutes = bits({0})};
// Bit 0 means no days before the last, which is the last day itself whatever the month's length.
const pattern LAST_DAY_AT_MIDNIGHT{.from_end = 1, .hours = bits({0}), .minutes = bits({0})};
const pattern SUNDAYS_OF_MARCH_AT_NOON{.months = bits({2}),
                                       .day_kind = DAY_OF_WEEK,
                                       .days = bits({SUN}),
                                       .hours = bits({12}),
                                       .minutes = bits({0})};
const pattern LAST_FRIDAY_AT_MIDNIGHT{
    .nth = nth({{FRI, NTH_LAST}}), .hours = bits({0}), .minutes = bits({0})};

// Results lie strictly after the current minute and start at second 0. The long gaps are
// deliberate: the calendar repeats every 400 years, but the table with 2025 and 2800 needs a jump
// of 775 years. A fifth Monday in February needs a leap year whose 1 February is a Monday, which
// after 2016 comes in 2044.
const search_case cases[] = {
    {"every minute moves to the next minute", {}, {1990, 3, 15, 10, 15, 30}, false, {1990, 3, 15, 10, 16, 0}},
    {"the current minute is never a result", {}, {1990, 3, 15, 10, 15, 0}, false, {1990, 3, 15, 10, 16, 0}},
    {"minute 30 at 10:30 waits an hour",
     MINUTE_30,
     {1990, 3, 15, 10, 30, 0},
     false,
     {1990, 3, 15, 11, 30, 0}},
    {"09:30 a second before", AT_0930, {1990, 3, 15, 9, 29, 59}, false, {1990, 3, 15, 9, 30, 0}},
    {"09:30 across the year end", AT_0930, {1990, 12, 31, 23, 59, 30}, false, {1991, 1, 1, 9, 30, 0}},
    {"day 31 skips April", DAY_31_AT_MIDNIGHT, {1990, 4, 30, 12, 0, 0}, false, {1990, 5, 31, 0, 0, 0}},
    {"29 February waits for a leap year",
     FEB_29_AT_MIDNIGHT,
     {1990, 3, 1, 0, 0, 0},
     false,
     {1992, 2, 29, 0, 0, 0}},
    {"Monday 08:00 across the year end",
     MONDAY_AT_0800,
     {1990, 12, 31, 23, 59, 10},
     false,
     {1991, 1, 7, 8, 0, 0}},
    {"first Sunday of March",
     SUNDAYS_OF_MARCH_AT_NOON,
     {1990, 12, 31, 12, 0, 0},
     false,
     {1991, 3, 3, 12, 0, 0}},
    {"a later year starts at its first matching minute",
     {.hours = bits({10}), .minutes = bits({5}), .years = {{1991, 1991}}},
     {1990, 3, 15, 10, 15, 30},
     false,
     {1991, 1, 1, 10, 5, 0}},
    {"years outside the table are passed over",
     AT_1005_IN_1990_AND_1993_TO_1995,
     {1990, 12, 31, 23, 59, 0},
     false,
     {1993, 1, 1, 10, 5, 0}},
    {"a table wholly in the past", {.years = {{1988, 1989}}}, {1990, 6, 1, 0, 0, 0}, true, NEVER},
    {"1 January into 2000",
     {.months = bits({0}), .days = mdays({1}), .hours = bits({0}), .minutes = bits({0})},
     {1999, 6, 1, 0, 0, 0},
     false,
     {2000, 1, 1, 0, 0, 0}},
    {"past January 2038",
     {.hours = bits({3}), .minutes = bits({14})},
     {2038, 1, 19, 3, 14, 7},
     false,
     {2038, 1, 20, 3, 14, 0}},
    {"2100 is no leap year: 28 February is followed by 1 March",
     {.hours = bits({0}), .minutes = bits({0})},
     {2100, 2, 28, 0, 0, 0},
     false,
     {2100, 3, 1, 0, 0, 0}},
    {"29 February skips 2100", FEB_29_AT_MIDNIGHT, {2096, 3, 1, 0, 0, 0}, false, {2104, 2, 29, 0, 0, 0}},
    {"29 February 2000, a leap century",
     FEB_29_AT_MIDNIGHT,
     {1999, 3, 1, 0, 0, 0},
     false,
     {2000, 2, 29, 0, 0, 0}},
    {"Tuesdays of February, after the last one",
     {.months = bits({1}),
      .day_kind = DAY_OF_WEEK,
      .days = bits({TUE}),
      .hours = bits({0}),
      .minutes = bits({0})},
     {2024, 2, 28, 0, 0, 0},
     false,
     {2025, 2, 4, 0, 0, 0}},
    {"a sparse table beyond 400 years",
     {.months = bits({1}), .days = mdays({29}), .years = {{2025, 2025}, {2800, 2800}}},
     {2025, 1, 1, 0, 0, 0},
     false,
     {2800, 2, 29, 0, 0, 0}},
    {"30 February", FEB_30, {2024, 1, 1, 0, 0, 0}, true, NEVER},
    {"31 November, with years",
     {.months = bits({10}), .days = mdays({31}), .years = {{2000, 30000}}},
     {2024, 1, 1, 0, 0, 0},
     true,
     NEVER},
    {"29 February in non-leap years only",
     {.months = bits({1}), .days = mdays({29}), .years = {{2021, 2023}, {2100, 2100}}},
     {2020, 3, 1, 0, 0, 0},
     true,
     NEVER},
    {"day 32 only", {.days = uint64_t(1) << 31}, {2024, 1, 1, 0, 0, 0}, true, NEVER},
    {"month bit 12 only, with years",
     {.months = bits({12}), .years = {{2024, 2030}}},
     {2024, 1, 1, 0, 0, 0},
     true,
     NEVER},
    {"weekday bit 7 only", {.day_kind = DAY_OF_WEEK, .days = bits({7})}, {2024, 1, 1, 0, 0, 0}, true, NEVER},
    {"hour 24 only", {.hours = bits({24})}, {2024, 1, 1, 0, 0, 0}, true, NEVER},
    {"minute 60 only", {.minutes = bits({60})}, {2024, 1, 1, 0, 0, 0}, true, NEVER},
    {"bits matching nothing beside real ones are ignored",
     {.hours = bits({7, 25}), .minutes = bits({61, 0})},
     {2024, 1, 1, 8, 0, 0},
     false,
     {2024, 1, 2, 7, 0, 0}},
    // Days from the end and n-th weekdays, alone and beside the plain days.
    {"the last day: 29 February 2024",
     LAST_DAY_AT_MIDNIGHT,
     {2024, 1, 31, 0, 0, 0},
     false,
     {2024, 2, 29, 0, 0, 0}},
    {"the last day of February 2100 is the 28th",
     {.months = bits({1}), .from_end = 1, .hours = bits({0}), .minutes = bits({0})},
     {2099, 3, 1, 0, 0, 0},
     false,
     {2100, 2, 28, 0, 0, 0}},
    {"last-2 of a 30-day month",
     {.from_end = 1 << 2, .hours = bits({0}), .minutes = bits({0})},
     {2024, 4, 1, 0, 0, 0},
     false,
     {2024, 4, 28, 0, 0, 0}},
    {"last-30 is only in 31-day months",
     {.from_end = 1u << 30},
     {2024, 2, 1, 0, 0, 0},
     false,
     {2024, 3, 1, 0, 0, 0}},
    {"last-30 of February", {.months = bits({1}), .from_end = 1u << 30}, {2024, 1, 1, 0, 0, 0}, true, NEVER},
    {"last-28 of February waits for a leap year, skipping 2100",
     {.months = bits({1}), .from_end = 1u << 28, .hours = bits({0}), .minutes = bits({0})},
     {2096, 3, 1, 0, 0, 0},
     false,
     {2104, 2, 1, 0, 0, 0}},
    {"the last of February in years without one left",
     {.months = bits({1}), .from_end = 1, .years = {{2021, 2023}}},
     {2023, 3, 1, 0, 0, 0},
     true,
     NEVER},
    {"the 15th or the last",
     {.days = mdays({15}), .from_end = 1, .hours = bits({0}), .minutes = bits({0})},
     {2024, 6, 15, 0, 0, 0},
     false,
     {2024, 6, 30, 0, 0, 0}},
    {"the first Monday, on the 1st",
     FIRST_MONDAY_AT_0900,
     {2023, 12, 31, 0, 0, 0},
     false,
     {2024, 1, 1, 9, 0, 0}},
    {"the first Monday of the next month",
     FIRST_MONDAY_AT_0900,
     {2024, 1, 1, 9, 0, 0},
     false,
     {2024, 2, 5, 9, 0, 0}},
    {"the last Friday, on the 31st",
     LAST_FRIDAY_AT_MIDNIGHT,
     {2024, 5, 1, 0, 0, 0},
     false,
     {2024, 5, 31, 0, 0, 0}},
    {"the last Friday of a month with four",
     LAST_FRIDAY_AT_MIDNIGHT,
     {2026, 2, 1, 0, 0, 0},
     false,
     {2026, 2, 27, 0, 0, 0}},
    {"a fifth Monday in February",
     {.months = bits({1}), .nth = nth({{MON, 5}}), .hours = bits({0}), .minutes = bits({0})},
     {2016, 3, 1, 0, 0, 0},
     false,
     {2044, 2, 29, 0, 0, 0}},
    {"Sundays and the first Monday",
     {.day_kind = DAY_OF_WEEK,
      .days = bits({SUN}),
      .nth = nth({{MON, 1}}),
      .hours = bits({0}),
      .minutes = bits({0})},
     {2024, 1, 8, 0, 0, 0},
     false,
     {2024, 1, 14, 0, 0, 0}},
    {"the third Tuesday of March",
     {.months = bits({2}), .nth = nth({{TUE, 3}}), .hours = bits({0}), .minutes = bits({0})},
     {2024, 3, 20, 0, 0, 0},
     false,
     {2025, 3, 18, 0, 0, 0}},
};

// Each case of the table through `search` (the next or the previous occurrence), in UTC.
void expect_cases(std::span<const search_case> table, time_value (*search)(const event*, time_value)) {
    // With local time equal to UTC, `at` can be used without an offset for both the starting and
    // the expected moments.
    tz_pin zone("UTC0");
    for (const search_case& c : table) {
        SCOPED_TRACE(c.what);
        event_ptr ev = make_event(c.when);
        const time_value got = search(ev.get(), at(c.now));
        // `never` has to be tested before `expected` is converted, as those rows hold the filler
        // moment.
        if (c.never)
            EXPECT_EQ(got, TIME_NEVER);
        else
            EXPECT_EQ(got, at(c.expected));
    }
}

TEST(NextOccurrence, TableInUtc) { expect_cases(cases, next_occurrence); }

// An empty set accepts every value. `v` must lie in 0..63.
bool in_set(uint64_t set, int v) { return set == 0 || (set >> v & 1) != 0; }

// Whether the date matches the pattern's year, month and day sets, told
// plainly from the date itself.
bool reference_date_matches(const pattern& p, ch::sys_days date) {
    const ch::year_month_day ymd{date};
    const int y = int(ymd.year()), mo = int(unsigned(ymd.month())) - 1, d = int(unsigned(ymd.day()));
    // The library encodes Sunday as 0. Adding 6 modulo 7 turns Sunday into 6 and Monday (1) into
    // 0, the numbering used by the patterns.
    const int monday_first = (int(ch::weekday{date}.c_encoding()) + 6) % 7;
    bool year_ok = p.years.empty();
    for (const year_range& r : p.years) year_ok |= r.first <= y && y <= r.last;
    const int length =
        int(unsigned(ch::year_month_day_last{ymd.year(), ch::month_day_last{ymd.month()}}.day()));
    const int nth_bits = p.nth[monday_first];
    // Every day matches only when all three day fields are empty. If one is set, the other two add
    // nothing by being empty.
    bool day_ok = p.days == 0 && p.from_end == 0 && p.nth == std::array<uint8_t, 7>{};
    // The guard matters because in_set accepts everything for an empty set, which would turn a
    // pattern with only n-th weekdays or days from the end into a daily one.
    if (p.days != 0)
        day_ok |= p.day_kind == DAY_OF_WEEK ? in_set(p.days, monday_first) : in_set(p.days, d - 1);
    // `length - d` is the distance to the month's end, 0 to 30. On 1 February 2024 it is 29 - 1 =
    // 28, so the bit for last-28 matches there but on no day of a 28-day February.
    day_ok |= (p.from_end >> (length - d) & 1) != 0;
    // Days 1 to 7 hold the first of each weekday, 8 to 14 the second, and so on. The 15th gives 14
    // / 7 = 2, the bit for the third, and the 31st gives 4, the fifth.
    day_ok |= (nth_bits >> ((d - 1) / 7) & 1) != 0;              // the n-th
    // A weekday is the last of its kind when a week later falls outside the month: in a 31-day
    // month, from the 25th on. The same date can also match as the fourth or fifth.
    day_ok |= d + 7 > length && (nth_bits & NTH_LAST_BIT) != 0;  // the last
    return year_ok && in_set(p.months, mo) && day_ok;
}

// A plain reference: walk the days one by one from the current one, forwards
// (`step` 1) or backwards (-1), through `last`, and take the matching hour and
// minute of the first matching day that lies nearest in the walk's direction:
// going forwards the first after the current minute, going backwards the last
// at or before it. TIME_NEVER when no day through `last` has one.
time_value reference_walk(const pattern& p, const moment& now, int step, ch::sys_days last) {
    const ch::sys_days start = day_of(now);
    const int now_minute = now.hour * 60 + now.minute;
    // Both end days are visited. `last` must lie in the direction of `step`, otherwise the loop
    // ends at once and the answer is TIME_NEVER.
    for (ch::sys_days date = start; step > 0 ? date <= last : date >= last; date += ch::days{step}) {
        if (!reference_date_matches(p, date)) continue;
        // Minutes of the day run from 0 up to 1439 or from 1439 down to 0, so the first match
        // found is also the nearest one.
        for (int m = step > 0 ? 0 : 24 * 60 - 1; m >= 0 && m < 24 * 60; m += step) {
            // Only the starting day is cut short. At 10:15:30 the current minute is 615: forwards
            // the first candidate is 616, backwards 615 itself still counts.
            if (date == start && (step > 0 ? m <= now_minute : m > now_minute)) continue;
            if (in_set(p.hours, m / 60) && in_set(p.minutes, m % 60))
                return ch::sys_seconds{date + ch::minutes{m}}.time_since_epoch().count();
        }
    }
    return TIME_NEVER;
}

// About a third of the sets are empty and so restrict nothing. The others come from one to four
// draws, which may repeat a value and leave fewer bits.
uint64_t random_set(std::mt19937& rng, int values) {
    if (rng() % 3 == 0) return 0;
    uint64_t set = 0;
    for (int k = int(rng() % 4) + 1; k > 0; --k) set |= uint64_t(1) << (rng() % values);
    return set;
}

// Random sparse minutes, hours, months and days of the week or the month.
pattern random_pattern(std::mt19937& rng) {
    pattern p;
    p.minutes = random_set(rng, 60);
    p.hours = random_set(rng, 24);
    p.months = random_set(rng, 12);
    p.day_kind = rng() % 2 ? DAY_OF_WEEK : DAY_OF_MONTH;
    // The set's width follows the kind just drawn, 7 weekdays or 31 month days, so that no bit
    // stands for a day that cannot exist.
    p.days = p.day_kind == DAY_OF_WEEK ? random_set(rng, 7) : random_set(rng, 31);
    return p;
}

// One to three random n-th weekdays (the last among them) added to the pattern.
void add_random_nth(std::mt19937& rng, pattern& p) {
    for (int k = int(rng() % 3) + 1; k > 0; --k) p.nth[rng() % 7] |= uint8_t(1u << (rng() % 6));
}

// A moment in one of `years` years from `first_year` on, on a day 1 to 28.
moment random_moment(std::mt19937& rng, int first_year, int years) {
    // Stopping at day 28 keeps the date valid in every month. The braces evaluate the draws from
    // left to right, so a seed always gives the same moment.
    return {int(first_year + rng() % years),
            int(1 + rng() % 12),
            int(1 + rng() % 28),
            int(rng() % 24),
            int(rng() % 60),
            int(rng() % 60)};
}

// Random sparse patterns from random moments agree with the reference,
// TIME_NEVER included.
TEST(NextOccurrence, AgreesWithADayByDayWalk) {
    tz_pin zone("UTC0");
    std::mt19937 rng(20240229);
    for (int i = 0; i < 600; ++i) {
        pattern p = random_pattern(rng);
        if (rng() % 3 == 0) p.from_end = uint32_t(random_set(rng, 31));
        if (rng() % 3 == 0) add_random_nth(rng, p);
        if (rng() % 3 == 0) {
            const int16_t first = int16_t(1995 + rng() % 40);
            p.years = {{first, int16_t(first + rng() % 3)}};
        }
        const moment now = random_moment(rng, 1990, 120);
        SCOPED_TRACE(testing::Message() << "case " << i);
        event_ptr ev = make_event(p);
        const time_value expected = reference_walk(p, now, 1, day_of(now) + ch::days{50 * 366});
        // With no year table a pattern that matches nothing within 50 years is
        // beyond the reference's reach; a table that ends sooner is not.
        const bool exhaustive = !p.years.empty() && p.years.back().last < now.year + 49;
        if (expected == TIME_NEVER && !exhaustive) continue;
        EXPECT_EQ(next_occurrence(ev.get(), at(now)), expected);
    }
}

// Local standard time all year: in July the zone's daylight time is ignored.
TEST(NextOccurrence, CountsInLocalStandardTime) {
    tz_pin zone("EST5EDT");
    const int west = 5 * 3600;
    event_ptr ev = make_event({.hours = bits({9}), .minutes = bits({0})});
    EXPECT_EQ(next_occurrence(ev.get(), at({2024, 7, 1, 8, 30, 0}, west)), at({2024, 7, 1, 9, 0, 0}, west));
    EXPECT_EQ(next_occurrence(ev.get(), at({2024, 12, 31, 9, 0, 0}, west)), at({2025, 1, 1, 9, 0, 0}, west));
}

// The working record comes back as a true calendar date, weekday included.
TEST(NextOccurrence, FindNextKeepsTheWeekdayTrue) {
    tz_pin zone("UTC0");
    event_ptr ev = make_event(SUNDAYS_OF_MARCH_AT_NOON);
    broken_time t = local_time(at({1990, 12, 31, 12, 0, 0}));
    ASSERT_TRUE(find_next(ev.get(), &t));
    EXPECT_EQ(t.year, 91);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day_of_month, 3);
    EXPECT_EQ(t.day_of_week, 0);
    EXPECT_EQ(t.day_of_year, 61);
    EXPECT_EQ(t.seconds, 0);
}

// Unlike the forward search, the current minute itself counts, so 10:15:30 gives 10:15:00. In the
// sparse table 2700 is no leap year, which sends the search back to 1904, and with hours and
// minutes unrestricted the latest minute, 23:59, is expected.
const search_case previous_cases[] = {
    {"the current minute is a result", {}, {1990, 3, 15, 10, 15, 30}, false, {1990, 3, 15, 10, 15, 0}},
    {"minute 30 a second before it", MINUTE_30, {1990, 3, 15, 10, 29, 59}, false, {1990, 3, 15, 9, 30, 0}},
    {"09:30 across the year start", AT_0930, {1991, 1, 1, 9, 29, 0}, false, {1990, 12, 31, 9, 30, 0}},
    {"day 31 skips April", DAY_31_AT_MIDNIGHT, {1990, 5, 30, 12, 0, 0}, false, {1990, 3, 31, 0, 0, 0}},
    {"29 February goes back to a leap year",
     FEB_29_AT_MIDNIGHT,
     {1995, 3, 1, 0, 0, 0},
     false,
     {1992, 2, 29, 0, 0, 0}},
    {"29 February skips 2100", FEB_29_AT_MIDNIGHT, {2104, 2, 28, 23, 59, 0}, false, {2096, 2, 29, 0, 0, 0}},
    {"Monday 08:00 across the year start",
     MONDAY_AT_0800,
     {1991, 1, 7, 7, 59, 0},
     false,
     {1990, 12, 31, 8, 0, 0}},
    {"an earlier year ends at its last matching minute",
     AT_1005_IN_1990_AND_1993_TO_1995,
     {1993, 1, 1, 10, 4, 0},
     false,
     {1990, 12, 31, 10, 5, 0}},
    {"a sparse table beyond 400 years",
     {.months = bits({1}), .days = mdays({29}), .years = {{1904, 1904}, {2700, 2700}}},
     {2700, 12, 31, 0, 0, 0},
     false,
     {1904, 2, 29, 23, 59, 0}},
    {"the last day of the month, back into a leap February",
     LAST_DAY_AT_MIDNIGHT,
     {2024, 3, 30, 0, 0, 0},
     false,
     {2024, 2, 29, 0, 0, 0}},
    {"the last Friday, back into the month before",
     LAST_FRIDAY_AT_MIDNIGHT,
     {2024, 3, 28, 0, 0, 0},
     false,
     {2024, 2, 23, 0, 0, 0}},
    {"a table wholly in the future", {.years = {{1991, 1999}}}, {1990, 6, 1, 0, 0, 0}, true, NEVER},
    {"a table wholly before 1901", {.years = {{1850, 1900}}}, {1990, 6, 1, 0, 0, 0}, true, NEVER},
    {"30 February", FEB_30, {2024, 1, 1, 0, 0, 0}, true, NEVER},
    {"29 February in non-leap years only",
     {.months = bits({1}), .days = mdays({29}), .years = {{1901, 1903}, {2021, 2023}}},
     {2030, 3, 1, 0, 0, 0},
     true,
     NEVER},
};

TEST(PreviousOccurrence, TableInUtc) { expect_cases(previous_cases, previous_occurrence); }

// Random sparse patterns, some with year tables (one or two ranges, in the
// past, the future or around now), some on 29 February or the 31st, some with
// days from the end or n-th weekdays, agree with the backward walk down to
// 1 January 1901, TIME_NEVER included: the walk covers the whole range of the
// search, so it also tells every pattern that never matched.
TEST(PreviousOccurrence, AgreesWithADayByDayWalk) {
    tz_pin zone("UTC0");
    std::mt19937 rng(20260229);
    const ch::sys_days first_day = ch::year_month_day{ch::year{1901}, ch::January, ch::day{1}};
    for (int i = 0; i < 300; ++i) {
        pattern p = random_pattern(rng);
        if (i % 10 == 0) p = {.months = bits({1}), .days = mdays({29}), .minutes = p.minutes};
        if (i % 10 == 5) p.days = mdays({31}), p.day_kind = DAY_OF_MONTH;
        if (rng() % 4 == 0) p.from_end = uint32_t(random_set(rng, 31));
        if (rng() % 4 == 0) add_random_nth(rng, p);
        for (int r = int(rng() % 3) - 1; r > 0 || (r == 0 && rng() % 2); --r) {
            const int16_t from = int16_t(1890 + rng() % 220);
            p.years.push_back({from, int16_t(from + rng() % 4)});
        }
        const moment now = random_moment(rng, 1950, 150);
        SCOPED_TRACE(testing::Message() << "case " << i);
        event_ptr ev = make_event(p);
        EXPECT_EQ(previous_occurrence(ev.get(), at(now)), reference_walk(p, now, -1, first_day));
    }
}

// The mirror of find_next: a true calendar date comes back, weekday included.
TEST(PreviousOccurrence, FindPreviousKeepsTheWeekdayTrue) {
    tz_pin zone("UTC0");
    event_ptr ev = make_event(SUNDAYS_OF_MARCH_AT_NOON);
    broken_time t = local_time(at({1991, 3, 2, 12, 0, 0}));
    ASSERT_TRUE(find_previous(ev.get(), &t));
    EXPECT_EQ(t.year, 90);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day_of_month, 25);
    EXPECT_EQ(t.day_of_week, 0);
    EXPECT_EQ(t.day_of_year, 83);
}

// The broken-down searches at the ends of the years a record holds (1900 +
// INT16_MAX is the last; backwards, 1901 the first) and in
// years before 1 (whose residues in the 400-year cycle are negative, and
// which may equal the values a search uses for its own signals).
struct limit_case {
    const char* what;
    pattern when;
    bool forward;
    int year, month, day, hour, minute;  // the start; month 1..12
    bool found;
    int found_year, found_month, found_day, found_hour, found_minute;
};

const pattern JANUARY_1_AT_MIDNIGHT{
    .months = bits({0}), .days = mdays({1}), .hours = bits({0}), .minutes = bits({0})};

const limit_case limit_cases[] = {
    {"into the last year", JANUARY_1_AT_MIDNIGHT, true, 34666, 6, 1, 0, 0, true, 34667, 1, 1, 0, 0},
    {"nothing after the last year", JANUARY_1_AT_MIDNIGHT, true, 34667, 6, 1, 0, 0, false},
    {"the last minute of the last year", {}, true, 34667, 12, 31, 23, 58, true, 34667, 12, 31, 23, 59},
    {"nothing back before 1901", FEB_29_AT_MIDNIGHT, false, 1904, 2, 28, 0, 0, false},
    {"the first leap day from 1901", FEB_29_AT_MIDNIGHT, false, 1904, 3, 1, 0, 0, true, 1904, 2, 29, 0, 0},
    {"a leap day in a year before 1", FEB_29_AT_MIDNIGHT, true, -401, 3, 1, 0, 0, true, -400, 2, 29, 0, 0},
    {"year -3 carries into -2", {}, true, -3, 12, 31, 23, 59, true, -2, 1, 1, 0, 0},
    {"year -2 carries into -1", {}, true, -2, 12, 31, 23, 59, true, -1, 1, 1, 0, 0},
    {"the 31st of a year before 1", DAY_31_AT_MIDNIGHT, true, -1, 11, 1, 0, 0, true, -1, 12, 31, 0, 0},
    {"Mondays in a year before 1", MONDAY_AT_0800, true, -5, 1, 1, 0, 0, true, -5, 1, 2, 8, 0},
};

TEST(OccurrenceSearch, LimitsOfTheYearsAndYearsBeforeOne) {
    for (const limit_case& c : limit_cases) {
        SCOPED_TRACE(c.what);
        event_ptr ev = make_event(c.when);
        broken_time t{};
        t.year = int16_t(c.year - 1900);
        t.month = int16_t(c.month - 1);
        t.day_of_month = int16_t(c.day);
        t.hours = int16_t(c.hour);
        t.minutes = int16_t(c.minute);
        const bool found = c.forward ? find_next(ev.get(), &t) : find_previous(ev.get(), &t);
        ASSERT_EQ(found, c.found);
        if (!found) continue;
        EXPECT_EQ(t.year + 1900, c.found_year);
        EXPECT_EQ(t.month + 1, c.found_month);
        EXPECT_EQ(t.day_of_month, c.found_day);
        EXPECT_EQ(t.hours, c.found_hour);
        EXPECT_EQ(t.minutes, c.found_minute);
        if (c.found_year > int(ch::year::max())) continue;  // beyond std::chrono's calendar
        const auto expected_day = ch::year_month_day{
            ch::year{c.found_year}, ch::month{unsigned(c.found_month)}, ch::day{unsigned(c.found_day)}};
        EXPECT_EQ(t.day_of_week, int(ch::weekday{ch::sys_days{expected_day}}.c_encoding()));
    }
}

// Both directions agree: from each start, every matching minute the forward
// search reaches is its own previous occurrence, the one before it is the
// match found a step earlier, and the forward search from there comes back
// to it. Patterns for every date (the search's short way) and for some dates,
// around 1970 (negative time values), near 1902 and near 11000, in UTC and
// west of it.
TEST(OccurrenceSearch, BothDirectionsAgreeAtEveryMatch) {
    const pattern patterns[] = {
        {},
        MINUTE_30,
        AT_0930,
        {.hours = bits({0, 23}), .minutes = bits({0, 59})},
        DAY_31_AT_MIDNIGHT,
        FEB_29_AT_MIDNIGHT,
        MONDAY_AT_0800,
        FIRST_MONDAY_AT_0900,
        LAST_DAY_AT_MIDNIGHT,
        AT_1005_IN_1990_AND_1993_TO_1995,
    };
    const moment starts[] = {
        {1969, 12, 31, 23, 58, 0}, {1970, 1, 1, 0, 0, 0},     {1902, 1, 2, 0, 0, 0},
        {1989, 12, 30, 9, 29, 59}, {10999, 12, 30, 23, 0, 0},
    };
    for (const char* tz : {"UTC0", "EST5", "XST-5:30"}) {
        tz_pin zone(tz);
        for (std::size_t i = 0; i < std::size(patterns); ++i)
            for (const moment& start : starts) {
                SCOPED_TRACE(testing::Message() << tz << ", pattern " << i << ", from " << start.year);
                event_ptr ev = make_event(patterns[i]);
                time_value before = TIME_NEVER;
                time_value t = at(start);
                for (int step = 0; step < 6; ++step) {
                    t = next_occurrence(ev.get(), t);
                    if (t == TIME_NEVER) break;
                    EXPECT_EQ(previous_occurrence(ev.get(), t + 59), t);
                    const time_value earlier = previous_occurrence(ev.get(), t - 1);
                    if (before != TIME_NEVER) {
                        EXPECT_EQ(earlier, before);
                    }
                    if (earlier != TIME_NEVER) {
                        EXPECT_EQ(next_occurrence(ev.get(), earlier), t);
                    }
                    before = t;
                }
            }
    }
}

}  // namespace
