// The rows of an event's own world: kept in the record's tail and carried by
// the packed form, and the schedule they make: an event on its own zone's
// wall clock whatever TZ says (against the C library on that zone's TZ),
// skipped days, skipped minutes and pauses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/timeconv.h"
#include "common/zone_rules.h"
#include "event/event.h"
#include "event/next_on_clock.h"
#include "event/pack.h"
#include "event_testing.h"
#include "support/tz_pin.h"

namespace {

constexpr int64_t DAY = 86400;

int64_t calendar(int year, int month, int day, int hour = 0, int minute = 0) {
    return days_from_civil(year, month, day) * DAY + hour * 3600 + minute * 60;
}

int32_t day_of(int year, int month, int day) { return int32_t(days_from_civil(year, month, day)); }

// tick with every row of its own world.
event_ptr make_worldly() {
    make_tick();  // fills the builder, which event_make leaves as it was
    event_directory("~/work");
    event_environment("LANG=C");
    event_environment("-MAKEFLAGS");
    event_environment("EMPTY=");
    event_retry(3, 5);
    event_zone("Europe/Berlin");
    event_skip_day(day_of(2027, 12, 25));
    event_skip_day(day_of(2027, 12, 24));
    event_skip_day(day_of(2027, 12, 25));
    event_skip_once(calendar(2027, 1, 4, 2, 30));
    event_paused_until(calendar(2027, 2, 1, 8, 0));
    event_notify(NOTIFY_NEVER);
    return event_make();
}

std::vector<std::string> rows_of(const event* ev) {
    std::vector<std::string> rows;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;)
        rows.push_back(std::to_string(row.kind) + ":" + (row.text ? row.text : "") + ":" +
                       std::to_string(row.value) + ":" + std::to_string(row.minutes));
    return rows;
}

TEST(World, RowsLieBehindTheActionInTheirOrderAndTravelWithTheRecord) {
    event_ptr ev = make_worldly();
    ASSERT_TRUE(ev->has_extras);
    const std::vector<std::string> expected = {"1:~/work:0:0",
                                               "2:LANG=C:0:0",
                                               "2:-MAKEFLAGS:0:0",
                                               "2:EMPTY=:0:0",
                                               "3::3:5",
                                               "4:Europe/Berlin:0:0",
                                               "5::" + std::to_string(day_of(2027, 12, 24)) + ":0",
                                               "5::" + std::to_string(day_of(2027, 12, 25)) + ":0",
                                               "6::" + std::to_string(calendar(2027, 1, 4, 2, 30)) + ":0",
                                               "7::" + std::to_string(calendar(2027, 2, 1, 8, 0)) + ":0",
                                               "8::2:0"};
    EXPECT_EQ(rows_of(ev.get()), expected);
    const event_world w = event_world_of(ev.get());
    EXPECT_STREQ(w.directory, "~/work");
    EXPECT_STREQ(w.zone, "Europe/Berlin");
    EXPECT_EQ(w.retry_count, 3);
    EXPECT_EQ(w.environment, 3);
    EXPECT_EQ(w.skip_days, 2);

    // A copy, the packed form and event_load keep every row.
    event_ptr copy = event_copy(ev.get());
    EXPECT_EQ(event_size(copy.get()), event_size(ev.get()));
    EXPECT_EQ(0, std::memcmp(copy.get(), ev.get(), event_size(ev.get())));
    unsigned char buffer[512];
    const int size = pack(ev.get(), buffer, sizeof buffer);
    EXPECT_EQ(size, packed_size(ev.get()));
    event_ptr back(unpack(buffer, int16_t(size)));
    EXPECT_EQ(rows_of(back.get()), expected);
    expect_same_event(back.get(), ev.get());
    event_load(ev.get());
    event_ptr loaded = event_make();
    EXPECT_EQ(0, std::memcmp(loaded.get(), ev.get(), event_size(ev.get())));
}

TEST(World, AnEventWithoutRowsIsAsBefore) {
    event_ptr tick = make_tick();
    EXPECT_FALSE(tick->has_extras);
    EXPECT_EQ(event_extras_of(tick.get()), nullptr);
    event_notify(NOTIFY_FAILURE);  // the default makes no row
    event_ptr same = event_make();
    EXPECT_FALSE(same->has_extras);
    EXPECT_EQ(event_size(same.get()), event_size(tick.get()));
}

TEST(World, ManySkippedDaysShareElementsAndTooManyRowsDoNotFit) {
    make_tick();
    for (int d = 0; d < 64; ++d) event_skip_day(day_of(2027, 1, 1) + d);
    event_ptr ev = event_make();
    std::vector<unsigned char> buffer(size_t(packed_size(ev.get())));
    ASSERT_EQ(pack(ev.get(), buffer.data(), int16_t(buffer.size())), int(buffer.size()));
    event_ptr back(unpack(buffer.data(), int16_t(buffer.size())));
    EXPECT_EQ(event_world_of(back.get()).skip_days, 64);
    // Rows that make the event larger than a message are refused by the
    // packer, never cut.
    for (int i = 0; i < 8; ++i)
        event_environment(("LONG" + std::to_string(i) + "=" + std::string(80, 'x')).c_str());
    event_ptr big = event_make();
    unsigned char message[508];
    EXPECT_GT(packed_size(big.get()), int(sizeof message));
    EXPECT_EQ(raised_by([&] { pack(big.get(), message, sizeof message); }).code, 1);
}

// ---- The schedule --------------------------------------------------------------------

event_ptr daily_at(int hour, int minute, const char* zone = nullptr) {
    event_reset();
    event_name("daily");
    event_hour(hour);
    event_minute(minute);
    if (zone != nullptr) event_zone(zone);
    return event_make();
}

std::vector<time_value> next_times(const event* ev, time_value from, int count, time_clock clock) {
    std::vector<time_value> times;
    for (time_value t = from; int(times.size()) < count;) {
        t = next_occurrence_on(ev, t, clock);
        if (t == TIME_NEVER) break;
        times.push_back(t);
    }
    return times;
}

TEST(World, AZoneOfItsOwnIsThatZonesWallClockWhateverTz) {
    // 09:00 in New York, whose clocks go forward on 14 March 2027 and back
    // on 7 November, counted by an agent on UTC, then on Tokyo time: the
    // moments are those the C library gives on New York's own TZ.
    const char* zones[] = {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"};
    for (const char* zone : zones) {
        event_ptr ev = daily_at(9, 0, zone);
        std::vector<time_value> expected;
        {
            tz_pin pin("America/New_York");
            event_ptr local = daily_at(9, 0);
            expected = next_times(local.get(), calendar(2027, 1, 1), 365, CLOCK_LOCAL);
        }
        for (const char* agent_tz : {"UTC0", "Asia/Tokyo"}) {
            tz_pin pin(agent_tz);
            for (time_clock clock : {CLOCK_STANDARD, CLOCK_LOCAL})
                EXPECT_EQ(next_times(ev.get(), calendar(2027, 1, 1), 365, clock), expected)
                    << zone << " on " << agent_tz;
        }
        tz_pin pin("UTC0");
        EXPECT_EQ(next_occurrence_on(ev.get(), calendar(2027, 3, 13, 15), CLOCK_STANDARD),
                  calendar(2027, 3, 14, 13));  // 09:00 EDT
        EXPECT_EQ(previous_occurrence_on(ev.get(), calendar(2027, 3, 14, 12), CLOCK_STANDARD),
                  calendar(2027, 3, 13, 14));  // 09:00 EST
    }
}

TEST(World, ZonesAreFoundByNameOrRuleAndUnknownOnesAreNot) {
    EXPECT_NE(zone_find("Europe/Berlin"), nullptr);
    EXPECT_NE(zone_find("UTC"), nullptr);
    EXPECT_NE(zone_find("CET-1CEST,M3.5.0,M10.5.0/3"), nullptr);
    EXPECT_NE(zone_find("<+0530>-5:30"), nullptr);
    for (const char* bad : {"Europe/Nowhere", "", "../../etc/passwd", "/etc/localtime", "Mars",
                            "EST5EDT,M3.2.0", "CET-1CEST,M13.5.0,M10.5.0", "X"})
        EXPECT_EQ(zone_find(bad), nullptr) << bad;
    const zone_rules* india = zone_find("<+0530>-5:30");
    EXPECT_EQ(zone_state_at(india, 0).east, 5 * 3600 + 30 * 60);
}

TEST(World, SkippedDaysSkippedMinutesAndPausesAreLeftOut) {
    tz_pin pin("UTC0");
    struct skip_case {
        const char* what;
        void (*rows)();
        std::vector<int> days;  // of January 2027, of the next four runs at 08:00 from 1 January
    };
    const skip_case cases[] = {
        {"nothing", [] {}, {1, 2, 3, 4}},
        {"two days",
         [] {
             event_skip_day(day_of(2027, 1, 2));
             event_skip_day(day_of(2027, 1, 3));
         },
         {1, 4, 5, 6}},
        {"once", [] { event_skip_once(calendar(2027, 1, 1, 8, 0)); }, {2, 3, 4, 5}},
        {"a minute that is no run", [] { event_skip_once(calendar(2027, 1, 1, 8, 1)); }, {1, 2, 3, 4}},
        {"paused into the 3rd", [] { event_paused_until(calendar(2027, 1, 3, 7, 59)); }, {3, 4, 5, 6}},
        {"paused to the minute", [] { event_paused_until(calendar(2027, 1, 3, 8, 0)); }, {3, 4, 5, 6}},
        {"paused past it", [] { event_paused_until(calendar(2027, 1, 3, 8, 1)); }, {4, 5, 6, 7}},
        {"all together",
         [] {
             event_paused_until(calendar(2027, 1, 2, 0, 0));
             event_skip_day(day_of(2027, 1, 3));
             event_skip_once(calendar(2027, 1, 5, 8, 0));
         },
         {2, 4, 6, 7}},
    };
    for (const skip_case& c : cases) {
        event_reset();
        event_name("skips");
        event_hour(8);
        event_minute(0);
        c.rows();
        event_ptr ev = event_make();
        std::vector<time_value> expected;
        for (int d : c.days) expected.push_back(calendar(2027, 1, d, 8, 0));
        EXPECT_EQ(next_times(ev.get(), calendar(2026, 12, 31, 12), 4, CLOCK_STANDARD), expected) << c.what;
        // Looking back from the last of them finds the one before it.
        EXPECT_EQ(previous_occurrence_on(ev.get(), expected[3] - 1, CLOCK_STANDARD), expected[2]) << c.what;
    }
}

TEST(World, SkippedDaysAreDaysOfTheEventsOwnClock) {
    tz_pin pin("UTC0");
    // 23:30 in Tokyo is 14:30 UTC: skipping the Tokyo date 2 January leaves
    // out the run at 14:30 UTC on 2 January.
    event_reset();
    event_name("tokyo");
    event_hour(23);
    event_minute(30);
    event_zone("Asia/Tokyo");
    event_skip_day(day_of(2027, 1, 2));
    event_ptr ev = event_make();
    EXPECT_EQ(next_times(ev.get(), calendar(2027, 1, 1, 12), 2, CLOCK_STANDARD),
              (std::vector<time_value>{calendar(2027, 1, 1, 14, 30), calendar(2027, 1, 3, 14, 30)}));
    // An every-minute event passes a skipped day in one step.
    event_reset();
    event_name("often");
    event_skip_day(day_of(2027, 1, 2));
    event_ptr often = event_make();
    EXPECT_EQ(next_occurrence_on(often.get(), calendar(2027, 1, 1, 23, 59), CLOCK_STANDARD),
              calendar(2027, 1, 3, 0, 0));
    EXPECT_EQ(previous_occurrence_on(often.get(), calendar(2027, 1, 2, 12, 0), CLOCK_STANDARD),
              calendar(2027, 1, 1, 23, 59));
}

}  // namespace
