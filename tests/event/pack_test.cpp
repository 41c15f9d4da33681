// The packed form of an event: the exact bytes of the tick event, the room
// check, round trips, and unpacking of truncated and malformed input (every
// input is copied into a block of exactly its size, so an overread is caught
// by the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "event/event.h"
#include "event/pack.h"
#include "event_testing.h"

namespace {

using bytes = std::vector<unsigned char>;

const bytes TICK_PACKED = {
    0x00, 0x07, 0x74, 0x69, 0x63, 0x6B, 0x00,                    // name
    0x01, 0x08, 0x00, 0x01, 0x07, 0xC6, 0x07, 0xC7,              // years
    0x02, 0x04, 0x00, 0x41,                                      // months
    0x03, 0x07, 0x01, 0x00, 0x00, 0x00, 0x11,                    // days
    0x04, 0x06, 0x00, 0x00, 0x00, 0x04,                          // hours
    0x05, 0x0A, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // minutes
    0x06, 0x04, 0xFF, 0xFF,                                      // priority
    0x07, 0x03, 0x00,                                            // action type
    0x08, 0x08, 0x78, 0x2E, 0x65, 0x78, 0x65, 0x00,              // action
    0xFF, 0x00,                                                  // end
};

bytes pack_all(const event* ev) {
    bytes out(2048);
    out.resize(pack(ev, out.data(), static_cast<int16_t>(out.size())));
    return out;
}

// Unpacks the first `length` bytes from a block of exactly that size.
event_ptr unpack_exact(const bytes& data, std::size_t length) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[length == 0 ? 1 : length]);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length), copy.get());
    return event_ptr(unpack(length == 0 ? nullptr : copy.get(), static_cast<int16_t>(length)));
}

event_ptr unpack_exact(const bytes& data) { return unpack_exact(data, data.size()); }

event_ptr empty_event() {
    event_reset();
    return event_make();
}

// An event with `count` disjoint single years and 99-character texts.
event_ptr make_wide(int count) {
    event_reset();
    event_name(std::string(99, 'N').c_str());
    event_action(std::string(99, 'A').c_str());
    for (int i = 0; i < count; ++i)
        event_year(static_cast<int16_t>(1900 + 2 * i), static_cast<int16_t>(1900 + 2 * i));
    event_mday(31);
    event_hour(23);
    event_minute(59);
    event_priority(3, 31);
    return event_make();
}

TEST(Pack, TickIsExactly59KnownBytes) {
    event_ptr tick = make_tick();
    EXPECT_EQ(pack_all(tick.get()), TICK_PACKED);
    EXPECT_EQ(packed_size(tick.get()), 59);
    expect_same_event(unpack_exact(TICK_PACKED).get(), tick.get());
}

// A deadline and a timeout add their elements just before the end; without
// them (the tick above) nothing changes. Both read back, and a short body
// ends the unpacking like any other.
TEST(Pack, LimitsAreElementsOfTheirOwn) {
    event_ptr tick = make_tick();
    event_reset();
    event_name("tick");
    event_deadline(90);
    event_timeout(LIMIT_MOST);
    event_ptr limited = event_make();
    bytes expected = {0x00, 0x07, 0x74, 0x69, 0x63, 0x6B, 0x00, 0x01, 0x04, 0x00, 0x00, 0x02, 0x04, 0x00,
                      0x00, 0x03, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x06, 0x00, 0x00, 0x00, 0x00,
                      0x05, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x04, 0x00, 0x00,
                      0x07, 0x03, 0x00, 0x08, 0x03, 0x00, 0x0A, 0x06, 0x00, 0x00, 0x00, 0x5A,  // deadline 90
                      0x0B, 0x06, 0x00, 0x08, 0x0A, 0xC0,  // timeout 527040
                      0xFF, 0x00};
    bytes packed = pack_all(limited.get());
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(packed_size(limited.get()), int(expected.size()));
    expect_same_event(unpack_exact(packed).get(), limited.get());

    bytes short_body = expected;
    short_body[short_body.size() - 7] = 0x05;  // the timeout element claims 5 bytes
    event_ptr cut = unpack_exact(short_body);
    EXPECT_EQ(cut->deadline, 90);
    EXPECT_EQ(cut->timeout, LIMIT_NONE);
}

// The days from the end and the n-th weekdays come as two more elements after
// the days, only when set: the tick with the last day, the first Monday and
// the last Friday is the tick's 59 bytes and these 15.
TEST(Pack, NewDayFormsAreTwoElementsOnlyWhenSet) {
    event_ptr tick = make_tick();
    event_mday_from_end(0);
    event_wday_nth(0, 1);
    event_wday_nth(4, NTH_LAST);
    event_ptr more = event_make();
    bytes expected = TICK_PACKED;
    const bytes forms = {0x0C, 0x06, 0x00, 0x00, 0x00, 0x01,                     // days from the end
                         0x0D, 0x09, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00};  // n-th weekdays
    expected.insert(expected.begin() + 26, forms.begin(), forms.end());
    EXPECT_EQ(pack_all(more.get()), expected);
    EXPECT_EQ(packed_size(more.get()), 74);
    expect_same_event(unpack_exact(expected).get(), more.get());
    // Short elements end the unpacking before them, as for every tag.
    bytes short_nth = expected;
    short_nth[33] = 0x08;
    EXPECT_EQ(unpack_exact(short_nth)->nth_weekdays[4], 0);
}

// Packing into exactly `room` bytes of heap: too little raises condition 1
// without writing past the room.
TEST(Pack, RoomIsChecked) {
    event_ptr tick = make_tick();
    for (int room : {0, 1, 2, 58, 59}) {
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[room == 0 ? 1 : room]);
        int written = 0;
        raised r = raised_by([&] { written = pack(tick.get(), buffer.get(), static_cast<int16_t>(room)); });
        if (room < 59) {
            EXPECT_EQ(r.code, COND_PACK_NO_ROOM) << "room " << room;
            EXPECT_EQ(r.message, "pack: not enough room to pack event.") << "room " << room;
        } else {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(written, 59);
        }
    }
}

TEST(Pack, NoYearsIsAnEmptyYearsElement) {
    event_reset();
    event_name("a");
    event_ptr ev = event_make();
    bytes packed = pack_all(ev.get());
    ASSERT_EQ(packed.size(), 47u);
    EXPECT_EQ(bytes(packed.begin() + 4, packed.begin() + 8), (bytes{0x01, 0x04, 0x00, 0x00}));
}

// Walks the elements of a packed event: each length byte matches its element
// and no TAG_YEARS element holds more than 62 ranges. Returns the number of
// TAG_YEARS elements.
int check_elements(const bytes& packed) {
    std::size_t at = 0;
    int year_elements = 0;
    while (packed.at(at) != TAG_END) {
        int length = packed.at(at + 1);
        EXPECT_GE(length, 2);
        if (packed[at] == TAG_YEARS) {
            int count = packed.at(at + 2) << 8 | packed.at(at + 3);
            EXPECT_LE(count, PACK_YEARS_PER_ELEMENT);
            EXPECT_EQ(length, 4 + 4 * count);
            ++year_elements;
        }
        at += length;
    }
    EXPECT_EQ(at + 2, packed.size());
    return year_elements;
}

TEST(Pack, RoundTripsKeepEveryField) {
    struct round_trip {
        int ranges;
        int year_elements;
    };
    for (auto [ranges, year_elements] :
         {round_trip{0, 1}, {31, 1}, {62, 1}, {63, 2}, {124, 2}, {125, 3}, {300, 5}}) {
        event_ptr ev = make_wide(ranges);
        ASSERT_EQ(ev->year_count, ranges);
        bytes packed = pack_all(ev.get());
        EXPECT_EQ(static_cast<int>(packed.size()), packed_size(ev.get())) << ranges;
        EXPECT_EQ(check_elements(packed), year_elements) << ranges;
        expect_same_event(unpack_exact(packed).get(), ev.get());
    }
}

TEST(Pack, RoundTripOfUnusualValues) {
    event_reset();
    event_name("odd");
    event_year(-32768, -32767);
    event_year(32767, 32767);
    event_set_months(0xFFFF);
    event_set_days(DAY_OF_MONTH, 0xFFFFFFFFu);
    event_set_hours(0x80000000u);
    event_set_minutes(0xFFFFFFFFu, 0xF0000000u);
    event_priority(-128, 127);
    event_ptr ev = event_make();
    expect_same_event(unpack_exact(pack_all(ev.get())).get(), ev.get());
}

TEST(Pack, ThirtyOneRangesHaveLengthByte128) {
    bytes packed = pack_all(make_wide(31).get());
    std::size_t years_at = 2 + 99 + 1;
    EXPECT_EQ(packed.at(years_at), TAG_YEARS);
    EXPECT_EQ(packed.at(years_at + 1), 128);
}

// A text too long for a length byte takes the long element (tag, 1, its
// 16-bit length); shorter ones keep the one-byte length. Both round trip.
TEST(Pack, LongTextsTakeLongElementsAndRoundTrip) {
    for (std::size_t length :
         {std::size_t(99), std::size_t(252), std::size_t(253), std::size_t(EVENT_TEXT_MOST)}) {
        const std::string text(length, 'a');
        event_reset();
        event_name("n");
        event_action(text.c_str());
        event_directory(("/" + text.substr(1)).c_str());
        event_environment(("X=" + text.substr(2)).c_str());
        event_ptr ev = event_make();
        EXPECT_EQ(event_has_long_text(ev.get()), length > EVENT_SHORT_TEXT_MOST) << length;
        bytes packed(3 * EVENT_TEXT_MOST + 200);
        packed.resize(pack(ev.get(), packed.data(), int16_t(packed.size())));
        EXPECT_EQ(int(packed.size()), packed_size(ev.get())) << length;
        const std::size_t action_at = 42;  // behind the name "n" and the sets
        ASSERT_EQ(packed.at(action_at), TAG_ACTION) << length;
        if (length + 3 > 255) {
            EXPECT_EQ(packed.at(action_at + 1), PACK_LONG_ELEMENT) << length;
            EXPECT_EQ(packed.at(action_at + 2) << 8 | packed.at(action_at + 3), int(length) + 5) << length;
        } else {
            EXPECT_EQ(packed.at(action_at + 1), length + 3) << length;
        }
        expect_same_event(unpack_exact(packed).get(), ev.get());
        // Cut anywhere, the long element is never read past the bytes given.
        for (std::size_t cut = action_at; cut < action_at + 6; ++cut) unpack_exact(packed, cut);
    }
}

bytes tick_with(std::size_t at, const bytes& inserted) {
    bytes out = TICK_PACKED;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return out;
}

// The tick's bytes up to `at`, then `tail`.
bytes replaced_from(std::size_t at, const bytes& tail) {
    bytes out(TICK_PACKED.begin(), TICK_PACKED.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Malformed input ends the unpacking quietly; the record holds what came
// before. Offsets: name 0, years 7, months 15, days 19, action type 46, action 49.
TEST(Unpack, StopsAtMalformedElements) {
    event_ptr tick = make_tick();
    struct unpack_case {
        const char* what;
        bytes data;
        const char* name;
        int year_count;
        uint16_t months;
        const char* action;
    };
    const unpack_case cases[] = {
        {"nothing", {}, "", 0, 0, ""},
        {"name length byte 1", tick_with(0, {0x00, 0x01}), "", 0, 0, ""},
        {"name length byte 0", tick_with(0, {0x00, 0x00}), "", 0, 0, ""},
        {"end element first", tick_with(0, {0xFF, 0x00}), "", 0, 0, ""},
        {"unknown tag skipped", tick_with(7, {0x70, 0x05, 1, 2, 3}), "tick", 1, 0x41, "x.exe"},
        {"name without NUL in its element", {0x00, 0x04, 'a', 'b', 0x00}, "", 0, 0, ""},
        {"year count beyond the element", tick_with(15, {0x01, 0x08, 0x00, 0x02, 0x07, 0xD0, 0x07, 0xD0}),
         "tick", 1, 0, ""},
        {"days element too short", tick_with(19, {0x03, 0x04, 0x01, 0x00}), "tick", 1, 0x41, ""},
        {"years element without count", tick_with(7, {0x01, 0x03, 0x00}), "tick", 0, 0, ""},
        {"element past the bytes", {0x00, 0x07, 'a', 0x00}, "", 0, 0, ""},
        {"lone tag byte", {0x00}, "", 0, 0, ""},
        {"action without NUL", replaced_from(49, {0x08, 0x04, 'x', 'y'}), "tick", 1, 0x41, ""},
    };
    for (const auto& c : cases) {
        event_ptr ev = unpack_exact(c.data);
        EXPECT_STREQ(event_name_of(ev.get()), c.name) << c.what;
        EXPECT_EQ(ev->year_count, c.year_count) << c.what;
        EXPECT_EQ(ev->months, c.months) << c.what;
        EXPECT_STREQ(event_action_of(ev.get()), c.action) << c.what;
    }
}

TEST(Unpack, NothingGivesTheResetRecord) {
    event_ptr ev = unpack_exact({});
    expect_same_event(ev.get(), empty_event().get());
    event_ptr negative(unpack(TICK_PACKED.data(), -5));
    expect_same_event(negative.get(), empty_event().get());
}

TEST(Unpack, LaterElementsWinAndYearsAddUp) {
    bytes data = tick_with(15, {0x02, 0x04, 0x08, 0x00, 0x01, 0x08, 0x00, 0x01, 0x07, 0xC8, 0x07, 0xC8});
    event_ptr ev = unpack_exact(data);
    EXPECT_EQ(ev->months, 0x41);  // the original months element comes after the inserted one
    ASSERT_EQ(ev->year_count, 1);
    EXPECT_EQ(event_years_of(ev.get())[0].first, 1990);
    EXPECT_EQ(event_years_of(ev.get())[0].last, 1992);  // 1992 joined to 1990-1991
}

TEST(Unpack, ShortLengthsOfTheTick) {
    event_ptr tick = make_tick();
    expect_same_event(unpack_exact(TICK_PACKED, 58).get(), tick.get());
    event_ptr cut = unpack_exact(TICK_PACKED, 50);
    EXPECT_STREQ(event_action_of(cut.get()), "");
    EXPECT_STREQ(event_name_of(cut.get()), "tick");
    EXPECT_EQ(cut->action_type, ACTION_RUN);
    EXPECT_EQ(cut->priority_class, -1);
}

// Every prefix of valid packed events unpacks without reading outside it,
// and from the end element's length byte on the whole event is there.
TEST(Unpack, EveryTruncationIsSafe) {
    event_ptr events[] = {make_tick(), make_wide(70)};
    for (const event_ptr& ev : events) {
        bytes packed = pack_all(ev.get());
        for (std::size_t length = 0; length <= packed.size(); ++length) {
            event_ptr got = unpack_exact(packed, length);
            if (length >= packed.size() - 2) expect_same_event(got.get(), ev.get());
        }
    }
}

// Random bytes never read outside their block, always give a record, and
// what they give is a whole event: packed again, it unpacks to itself.
TEST(Unpack, RandomBytesAreSafe) {
    std::mt19937 random(1990);
    for (int round = 0; round < 20000; ++round) {
        bytes data(random() % 300);
        for (auto& b : data) b = static_cast<unsigned char>(random() % 4 == 0 ? random() % 10 : random());
        event_ptr got = unpack_exact(data);
        ASSERT_NE(got, nullptr) << "round " << round;
        expect_same_event(unpack_exact(pack_all(got.get())).get(), got.get());
        if (::testing::Test::HasFailure()) FAIL() << "round " << round;
    }
}

}  // namespace
