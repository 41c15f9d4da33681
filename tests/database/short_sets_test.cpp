// The shortest forms of show and edit: the items chosen for sets people
// write, and random events read back through the reader as the same record.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "database/database.h"
#include "database/short_sets.h"
#include "event/day_forms.h"
#include "event/event.h"

namespace {

// The separator depends on the text so far, so no space leads or trails; an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
}

// Indexed by month number from 0, matching the 0 to 11 range of the month domain below.
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

TEST(ShortSets, SetsAsPeopleWriteThem) {
    // Lowest value, highest value, then the names, or null where values are written as numbers.
    // Days of the month start at 1; weekday 0 is Monday, as the Mon-Fri row shows.
    const db_set_domain minute = {0, 59, nullptr}, hour = {0, 23, nullptr}, day = {1, 31, nullptr},
                        month = {0, 11, months}, weekday = {0, 6, weekday_abbreviations};
    struct form_case {
        std::vector<int> values;
        const db_set_domain* domain;
        const char* written;
    } cases[] = {
        {{0, 15, 30, 45}, &minute, "*/15"},
        {{5, 25, 45}, &minute, "5/20"},
        {{0, 30}, &minute, "0 30"},
        {{7}, &minute, "7"},
        {{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, &hour, "8-18"},
        {{8, 10, 12, 14, 16, 18}, &hour, "8-18/2"},
        {{8, 9, 10, 11, 12, 20}, &hour, "8-12 20"},
        {{1, 3, 5, 7}, &day, "1-7/2"},
        {{0, 1, 2, 3, 4}, &weekday, "Mon-Fri"},
        {{5, 6}, &weekday, "Sat Sun"},
        {{0, 1, 2, 11}, &month, "Jan-Mar Dec"},
        {{0, 3, 6, 9}, &month, "*/3"},
    };
    for (const form_case& c : cases) EXPECT_EQ(joined(db_shortest_items(c.values, *c.domain)), c.written);
    std::vector<int> every_hour;
    for (int h = 0; h < 24; ++h) every_hour.push_back(h);
    EXPECT_EQ(joined(db_shortest_items(every_hour, hour)), "*");
}

// Takes over the event by moving it into the caller's vector, so it outlives the reading.
const char* keep(owned<event> made, int, void* context) {
    static_cast<std::vector<owned<event>>*>(context)->push_back(std::move(made));
    return nullptr;
}

// Random sets of every field, days of both kinds with their forms: the block
// in shortest forms reads back, without a notice, as the record it came from.
TEST(ShortSets, RandomEventsReadBackAsTheSameRecord) {
    std::mt19937_64 random(36);
    // Gives each of the lowest `count` bits a chance of `density` in 100; density 0 leaves the set
    // empty. The 64-bit one is needed for minutes, whose bits go past 31.
    auto bits = [&](int count, int density) {
        uint64_t set = 0;
        for (int b = 0; b < count; ++b)
            if (int(random() % 100) < density) set |= uint64_t(1) << b;
        return set;
    };
    for (int round = 0; round < 2000; ++round) {
        const int density = int(random() % 100);
        // The builder keeps its contents after event_make, so without this the days from the end
        // of one round would leak into the next four.
        event_reset();
        event_name("e");
        event_action("a");
        event_set_months(uint16_t(bits(12, density)));
        if (round % 2)
            event_set_days(DAY_OF_WEEK, uint32_t(bits(7, density)));
        else
            event_set_days(DAY_OF_MONTH, uint32_t(bits(31, density)));
        // Multiples of five are both odd and even, so this form meets both kinds of day.
        if (round % 5 == 0) event_set_days_from_end(uint32_t(bits(31, 5)));
        event_set_hours(uint32_t(bits(24, density)));
        const uint64_t minutes = bits(60, density);
        // Minutes 0 to 31 go in the first word and 32 to 59 in the second: minute 45 is bit 13
        // there.
        event_set_minutes(uint32_t(minutes), uint32_t(minutes >> 32));
        const owned<event> made = event_make();
        const std::string shortest = db_event_block_shortest(made.get()).get();
        // The stream reads straight from the string's buffer, so `shortest` must stay alive and
        // unchanged until fclose.
        std::FILE* stream = fmemopen(const_cast<char*>(shortest.data()), shortest.size(), "r");
        ASSERT_NE(stream, nullptr);
        std::vector<owned<event>> read;
        const int notices = db_read_stream(stream, "shortest", DB_MAGIC_OPTIONAL, keep, &read);
        std::fclose(stream);
        ASSERT_EQ(notices, 0) << shortest;
        // Must stop the test on failure, as read[0] is used next.
        ASSERT_EQ(read.size(), 1u) << shortest;
        // Both records are written by the ordinary writer, so the comparison does not lean on the
        // short forms under test.
        ASSERT_EQ(std::string(db_event_block(read[0].get()).get()),
                  std::string(db_event_block(made.get()).get()))
            << shortest;
    }
}

}  // namespace
