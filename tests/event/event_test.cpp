// The event builder: merging of year ranges, the set operations, and the
// single-block layout of the records that event_make returns.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "event/event.h"
#include "event_testing.h"

namespace {

using ranges = std::vector<std::pair<int16_t, int16_t>>;

// Copies the ranges out as pairs, so the result stays valid after the record is freed; a count of
// zero gives an empty list.
ranges years_of(const event* ev) {
    ranges out;
    const year_range* years = event_years_of(ev);
    for (int i = 0; i < ev->year_count; ++i) out.emplace_back(years[i].first, years[i].last);
    return out;
}

// Adds the ranges in the order given, which matters because merging happens as they arrive. The
// record is freed on return, after its years have been copied.
ranges build_years(const ranges& added) {
    event_reset();
    for (auto [first, last] : added) event_year(first, last);
    event_ptr ev = event_make();
    return years_of(ev.get());
}

TEST(EventYears, RangesAreMergedAsAdded) {
    struct year_case {
        const char* what;
        ranges added;
        ranges expected;
    };
    // Ranges join when they overlap or when one starts the year after the other ends. In the third
    // case 1993-1995 overlaps 1994-1996 and becomes 1993-1996, while 1992 stays a gap, so
    // 1990-1991 is left alone. The last case joins at both ends of int16_t, where the year before
    // the first or after the last does not fit in 16 bits.
    const year_case cases[] = {
        {"single years in order join", {{1990, 1990}, {1991, 1991}, {1992, 1992}}, {{1990, 1992}}},
        {"single years out of order join", {{1992, 1992}, {1990, 1990}, {1991, 1991}}, {{1990, 1992}}},
        {"overlap extends the later range only",
         {{1990, 1991}, {1994, 1996}, {1993, 1995}},
         {{1990, 1991}, {1993, 1996}}},
        {"wide range swallows two", {{1990, 1992}, {1994, 1995}, {1989, 1996}}, {{1989, 1996}}},
        {"bridge joins neighbours",
         {{1990, 1991}, {1995, 1996}, {2000, 2001}, {1992, 1994}},
         {{1990, 1996}, {2000, 2001}}},
        {"covered range changes nothing", {{1990, 1995}, {1991, 1993}}, {{1990, 1995}}},
        {"same range twice", {{1990, 1995}, {1990, 1995}}, {{1990, 1995}}},
        {"inserted before all", {{2000, 2001}, {1990, 1991}}, {{1990, 1991}, {2000, 2001}}},
        {"inserted in the middle",
         {{1990, 1990}, {2000, 2000}, {1995, 1995}},
         {{1990, 1990}, {1995, 1995}, {2000, 2000}}},
        {"adjoining below", {{1995, 1999}, {1990, 1994}}, {{1990, 1999}}},
        {"adjoining above", {{1990, 1994}, {1995, 1999}}, {{1990, 1999}}},
        {"first after last keeps nothing", {{1995, 1990}}, {}},
        {"first after last leaves others alone", {{1990, 1991}, {1999, 1992}}, {{1990, 1991}}},
        {"extremes of 16 bits", {{-32768, -32768}, {32767, 32767}, {-32767, 32766}}, {{-32768, 32767}}},
    };
    for (const auto& c : cases) EXPECT_EQ(build_years(c.added), c.expected) << c.what;
}

// Any sequence of ranges gives sorted, disjoint, non-adjoining ranges that
// hold exactly the years added, however often the table had to grow.
TEST(EventYears, RandomRangesHoldExactlyTheYearsAdded) {
    // A fixed seed gives the same ranges on each run, so a round number in a failure can be
    // reproduced.
    std::mt19937 random(4711);
    for (int round = 0; round < 300; ++round) {
        std::set<int> expected;
        ranges added;
        int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Up to 40 ranges of one to four years fall within 1900 to 2102, close enough together
            // that overlaps and neighbours are common, yet gaps remain.
            int first = 1900 + static_cast<int>(random() % 200);
            int last = first + static_cast<int>(random() % 4);
            added.emplace_back(first, last);
            // The set of single years is the plain model: duplicates vanish and order does not
            // matter.
            for (int y = first; y <= last; ++y) expected.insert(y);
        }
        ranges got = build_years(added);
        std::set<int> held;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_LE(got[i].first, got[i].second);
            if (i > 0) {
                // At least one missing year must lie between neighbours. After 1990-1991 a range
                // from 1993 passes, as 1992 < 1993, but one from 1992 fails because it should have
                // been joined.
                ASSERT_LT(got[i - 1].second + 1, got[i].first) << "round " << round;
            }
            for (int y = got[i].first; y <= got[i].second; ++y) held.insert(y);
        }
        // Equality catches both a lost year and one that was not added.
        ASSERT_EQ(held, expected) << "round " << round;
    }
}

// Hours, minutes and months use the value itself as bit number; days of the month use the day less
// one. The sets are as wide as their words, so hour 24 and month 15 are stored although no clock
// or calendar has them.
TEST(EventBuilder, SetOperationsSetTheirBits) {
    event_reset();
    event_mday(1);
    event_mday(32);  // no real day, but it has a bit
    event_hour(0);
    event_hour(24);
    event_minute(0);
    event_minute(31);
    event_minute(32);
    event_minute(59);
    event_month(0);
    event_month(11);
    event_month(15);
    event_ptr ev = event_make();
    EXPECT_EQ(ev->day_kind, DAY_OF_MONTH);
    // Day 1 is bit 0 and day 32 is bit 31.
    EXPECT_EQ(ev->days, 0x80000001u);
    EXPECT_EQ(ev->hours, 0x01000001u);
    // Minutes 0 and 31 are the two ends of word 0; minute 32 starts word 1 at bit 0.
    EXPECT_EQ(ev->minutes[0], 0x80000001u);
    EXPECT_EQ(ev->minutes[1], 0x08000001u);  // minute 59 is bit 27 of word 1
    // Months 0, 11 and 15 give 0x0001 + 0x0800 + 0x8000.
    EXPECT_EQ(ev->months, 0x8801u);
}

TEST(EventBuilder, LastDayKindDecidesAndEarlierBitsStay) {
    event_reset();
    event_mday(5);
    event_wday(0);
    event_wday(6);
    event_ptr ev = event_make();
    EXPECT_EQ(ev->day_kind, DAY_OF_WEEK);
    // Both kinds share one word and changing the kind does not clear it: day 5 of the month left
    // bit 4, which now counts as weekday 4.
    EXPECT_EQ(ev->days, (1u << 4) | (1u << 0) | (1u << 6));
}

// Days from the end and n-th weekdays add to the days of either kind and
// leave the kind as it is; values outside their sets are ignored.
TEST(EventBuilder, NewDayFormsKeepTheDayKind) {
    event_reset();
    event_wday(2);
    // Counted back from the last day, so 0 is the last day itself and sets bit 0.
    event_mday_from_end(0);
    event_mday_from_end(30);
    event_mday_from_end(32);
    event_mday_from_end(-1);
    event_wday_nth(0, 1);
    event_wday_nth(0, NTH_LAST);
    event_wday_nth(6, 5);
    // The remaining calls each have one value out of range: weekday 7, then n of 0, 6 and -2. The
    // zeros expected for weekday 1 show that nothing was stored.
    event_wday_nth(7, 1);
    event_wday_nth(1, 0);
    event_wday_nth(1, 6);
    event_wday_nth(1, -2);
    event_ptr ev = event_make();
    EXPECT_EQ(ev->day_kind, DAY_OF_WEEK);
    EXPECT_EQ(ev->days, 1u << 2);
    EXPECT_EQ(ev->days_from_end, 1u | 1u << 30);
    // The n-th weekday sets bit n - 1 and the last one bit 5. Weekday 0 holds the first and the
    // last, 0x01 + 0x20; weekday 6 holds the fifth, 0x10.
    const uint8_t expected[7] = {0x21, 0, 0, 0, 0, 0, 0x10};
    for (int w = 0; w < 7; ++w) EXPECT_EQ(ev->nth_weekdays[w], expected[w]) << w;
    // A fresh record shows that reset clears these two newer fields as well.
    event_reset();
    event_ptr fresh = event_make();
    EXPECT_EQ(fresh->days_from_end, 0u);
    EXPECT_EQ(fresh->nth_weekdays[0], 0);
}

TEST(EventBuilder, ValuesOutsideEverySetAreIgnored) {
    event_reset();
    // Set first, so that a rejected day of the month which still changed the kind or the bits
    // would show below.
    event_wday(1);
    event_month(-1);
    // The bounds tested are those of the words, not of the calendar: 16 is the first month without
    // a bit, as are 33 for days of the month, 32 for weekdays and hours, and 64 for minutes.
    event_month(16);
    event_mday(0);  // ignored whole: the day kind stays DAY_OF_WEEK
    event_mday(33);
    event_wday(-1);
    event_wday(32);
    event_hour(-1);
    event_hour(32);
    event_minute(-1);
    event_minute(64);
    event_ptr ev = event_make();
    EXPECT_EQ(ev->months, 0);
    EXPECT_EQ(ev->day_kind, DAY_OF_WEEK);
    EXPECT_EQ(ev->days, 1u << 1);
    EXPECT_EQ(ev->hours, 0u);
    EXPECT_EQ(ev->minutes[0], 0u);
    EXPECT_EQ(ev->minutes[1], 0u);
}

TEST(EventBuilder, TextsLongerThan99AreCut) {
    // One text is over the limit and one exactly at it, so a cut made one character too early
    // would show too.
    const std::string long_text(150, 'n');
    const std::string exact(99, 'a');
    event_reset();
    event_name(long_text.c_str());
    event_action(exact.c_str());
    event_ptr ev = event_make();
    EXPECT_EQ(std::string(event_name_of(ev.get())), long_text.substr(0, 99));
    EXPECT_EQ(std::string(event_action_of(ev.get())), exact);
}

TEST(EventBuilder, PriorityKeepsTheLow8Bits) {
    event_reset();
    // The low byte of 0x1FF is 0xFF, which reads as -1 in a signed 8-bit field; that of 0x102 is
    // 2.
    event_priority(0x1FF, 0x102);
    event_ptr ev = event_make();
    EXPECT_EQ(ev->priority_class, -1);
    EXPECT_EQ(ev->priority_value, 2);
}

// After a full event, reset leaves nothing behind; the record of a bare
// one-letter name is the fixed fields and three bytes.
TEST(EventRecord, ResetRecordIsFixedFieldsAndThreeBytes) {
    // Called for its effect on the builder: it fills the name, years, sets and action, so anything
    // reset missed would appear in the record below. The returned record is freed at once.
    make_tick();
    event_reset();
    event_name("a");
    event_ptr ev = event_make();
    auto* block = reinterpret_cast<char*>(ev.get());
    EXPECT_EQ(ev->year_count, 0);
    EXPECT_EQ(ev->months, 0);
    EXPECT_EQ(ev->day_kind, DAY_OF_MONTH);
    EXPECT_EQ(ev->days, 0u);
    EXPECT_EQ(ev->hours, 0u);
    EXPECT_EQ(ev->minutes[0] | ev->minutes[1], 0u);
    EXPECT_EQ(ev->priority_class, 0);
    EXPECT_EQ(ev->priority_value, 0);
    EXPECT_EQ(ev->action_type, ACTION_RUN);
    EXPECT_STREQ(event_name_of(ev.get()), "a");
    EXPECT_STREQ(event_action_of(ev.get()), "");
    EXPECT_EQ(event_name_of(ev.get()), block + EVENT_FIXED_SIZE);
    // The name takes two bytes with its terminator and the empty action one. One past the action's
    // terminator is the end of the block.
    EXPECT_EQ(event_action_of(ev.get()) + 1 - block, static_cast<std::ptrdiff_t>(EVENT_FIXED_SIZE + 3));
}

// Fixed fields, then the ranges, then the name, then the action, all in one
// block; the builder is unchanged by event_make, so a second record is equal.
TEST(EventRecord, PartsFollowEachOtherInOneBlock) {
    event_ptr tick = make_tick();
    // make_tick leaves its values in the builder, so this adds a second range to 1990-1991; the
    // gap between them keeps the two from merging.
    event_year(2000, 2000);
    event_ptr first = event_make();
    event_ptr second = event_make();
    auto* block = reinterpret_cast<char*>(first.get());
    ASSERT_EQ(first->year_count, 2);
    EXPECT_EQ(reinterpret_cast<char*>(event_years_of(first.get())), block + EVENT_FIXED_SIZE);
    // The + 2 counts whole ranges, not bytes: the name starts right after the second range.
    EXPECT_EQ(event_name_of(first.get()), reinterpret_cast<char*>(event_years_of(first.get()) + 2));
    // Four letters of "tick" and the terminator.
    EXPECT_EQ(event_action_of(first.get()), event_name_of(first.get()) + 5);
    EXPECT_STREQ(event_action_of(first.get()), "x.exe");
    expect_same_event(first.get(), second.get());
}

// A copy is the whole block: its years, name and action outlive the original,
// and event_size counts every byte the start-up blocks must make room for.
TEST(EventRecord, CopiesAreWholeAndStandAlone) {
    struct case_ {
        int years;
        std::string name;
        std::string action;
    };
    // From the smallest record, with no ranges and two empty texts, to one with several ranges and
    // a name at the 99-character limit.
    const case_ cases[] = {{0, "", ""}, {1, "a", ""}, {3, std::string(99, 'n'), "run.exe /a /b"}};
    for (const case_& c : cases) {
        event_reset();
        // A step of three years leaves a gap after each two-year range (2000-2001, 2003-2004,
        // 2006-2007), so `years` is also the number of ranges in the record. Closer ranges would
        // merge and the size below would not hold.
        for (int16_t y = 0; y < c.years; ++y) event_year(int16_t(2000 + 3 * y), int16_t(2001 + 3 * y));
        event_name(c.name.c_str());
        event_action(c.action.c_str());
        event_hour(7);
        event_ptr original = event_make();
        // A second record from the unchanged builder serves as the reference once the original is
        // gone.
        event_ptr expected = event_make();
        const std::size_t size = event_size(original.get());
        // The 2 stands for the terminators of the name and the action.
        EXPECT_EQ(size, EVENT_FIXED_SIZE + sizeof(year_range) * c.years + c.name.size() + c.action.size() + 2)
            << c.name;
        event_ptr copy = event_copy(original.get());
        // The buffer has exactly event_size bytes, and the copy made in it is then owned by
        // `placed`.
        event_ptr placed(event_copy_to(std::malloc(size), original.get()));
        // Freed before the comparisons, so a copy that still pointed into the original would not
        // pass as independent.
        original.reset();
        expect_same_event(copy.get(), expected.get());
        expect_same_event(placed.get(), expected.get());
    }
}

}  // namespace
