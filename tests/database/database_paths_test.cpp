// The reader's shortcuts for the lines the writer writes, against its general
// path (DB_GENERAL_PATH): every notice in the same order, every event with its
// line, the same count and refusal, on the fixtures, the writer's own blocks
// and generated odd lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "event/event_testing.h"
#include "support/example_database.h"
#include "support/notes.h"

namespace {

struct reading {
    int notices = 0;
    bool not_taken = false;
    std::vector<note> notes;
    std::vector<event_ptr> events;
    std::vector<int> lines;
};

// From a file, whose table of names is made to size at once, or from memory,
// where it starts small and grows.
reading read_text(const std::string& text, int flags, bool from_memory = false) {
    reading got;
    std::FILE* stream =
        from_memory ? fmemopen(const_cast<char*>(text.data()), text.size(), "r") : std::tmpfile();
    if (!from_memory) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::rewind(stream);
    }
    db_event_sink keep = [](owned<event> made, int line, void* into) -> const char* {
        const char* name = event_name_of(made.get());
        static_cast<reading*>(into)->events.push_back(std::move(made));
        static_cast<reading*>(into)->lines.push_back(line);
        return name;
    };
    got.notes = notes_of(
        [&] { got.notices = db_read_stream(stream, "paths.db", flags, keep, &got, &got.not_taken); });
    std::fclose(stream);
    return got;
}

// Both ways, with and without the magic line required; the general path
// reads from memory.
void expect_same_reading(const std::string& text) {
    for (int flags : {0, DB_MAGIC_OPTIONAL}) {
        const reading general = read_text(text, flags | DB_GENERAL_PATH, true);
        const reading fast = read_text(text, flags);
        SCOPED_TRACE("flags " + std::to_string(flags) + ", text:\n" + text);
        EXPECT_EQ(fast.notes, general.notes);
        EXPECT_EQ(fast.notices, general.notices);
        EXPECT_EQ(fast.not_taken, general.not_taken);
        EXPECT_EQ(fast.lines, general.lines);
        ASSERT_EQ(fast.events.size(), general.events.size());
        for (std::size_t i = 0; i < fast.events.size(); ++i)
            expect_same_event(fast.events[i].get(), general.events[i].get());
        if (::testing::Test::HasFailure()) return;  // one text's differences at a time
    }
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DatabasePaths, FixturesAndTheWritersBlocksReadTheSame) {
    expect_same_reading(example_file());
    // Renamed names, and the parts of an event too large for a reply, are
    // taken names in turn.
    std::string big = "SKEDO-Database\nEvent: a\nEvent: A\nEvent: 'a (2)'\nEvent: \"A (2)\"\nEvent: big\n";
    for (int year = 2000; year < 2500; year += 2) big += "Year: " + std::to_string(year) + "\n";
    expect_same_reading(big + "Event: 'big (2)'\nEvent: 'big (3)'\nEvent: a\nHour: 25\n");
    for (const auto& entry :
         std::filesystem::directory_iterator(SKEDO_SOURCE_DIR "/tests/fuzz/corpus/db_read"))
        expect_same_reading(file_text(entry.path()));
    // Blocks of random events, the file far longer than one read of the
    // reader, so that lines also straddle its blocks, and with more names
    // than a table that starts small holds before it grows twice.
    std::mt19937 random(7);
    std::string text = example_header;
    for (int i = 0; i < 3500; ++i) {
        event_reset();
        event_name((i % 7 == 0 ? "Same name" : "event " + std::to_string(i)).c_str());
        event_action(i % 3 ? "/bin/true" : "say \"hi\" \\ there");
        event_priority(int16_t(random() % 6 - 1), int16_t(random() % 40 - 1));
        if (random() % 2) event_year(int16_t(random() % 3000), int16_t(2000 + random() % 3000));
        event_set_months(uint16_t(random()));
        event_set_days(random() % 2 ? DAY_OF_WEEK : DAY_OF_MONTH, uint32_t(random()) >> (random() % 32));
        if (random() % 4 == 0) event_set_days_from_end(uint32_t(random()));
        event_set_hours(uint32_t(random()) >> (random() % 32));
        event_set_minutes(uint32_t(random()), uint32_t(random()) >> (random() % 32));
        if (random() % 5 == 0) event_timeout(int32_t(1 + random() % 1000));
        event_disabled(random() % 9 == 0);
        event_ptr ev = event_make();
        text += example_separator;
        text += db_event_block(ev.get()).get();
    }
    ASSERT_GT(text.size(), 3 * 65536u);
    expect_same_reading(text);
}

// Lines made of pieces that each path must take alike: keywords in any case
// or unknown, every delimiter, quotes whole, open or inside a token, escapes,
// numbers and names out of range or unknown, ranges and steps, repeated and
// duplicate names, NUL bytes, carriage returns, cut and over-long lines.
TEST(DatabasePaths, GeneratedOddLinesReadTheSame) {
    const std::vector<std::string> keywords = {
        "Event",  "EVENT",    "event",   "Action-spec", "action-SPEC", "Action-type", "Day-of",
        "day-OF", "Hour",     "hour",    "Min",         "MIN",         "Month",       "Year",
        "year",   "Priority", "Version", "Disabled",    "Deadline",    "Timeout",     "SKEDO-Database",
        "#",      "#x",       "Foo",     "Day\rof",     "\"Hour\"",    "Ho\"ur\"",    ""};
    const std::vector<std::string> separators = {":", ": ", " ", "\t", ",", ";", "::", " : ", ":\t"};
    const std::vector<std::string> values = {
        "0",           "5",      "23",         "24",           "31",      "32",         "59",
        "60",          "-1",     "+3",         "007",          "99999",   "123456",     "2030-2039",
        "2039-2030",   "-5",     "5-",         "1-3",          "1-3/2",   "*/15",       "*",
        "/0",          "3/x",    "Jan",        "jan-Mar",      "dec",     "Monday",     "Mon#2",
        "fri#last",    "Sun#9",  "last",       "LAST-3",       "last-31", "last-x",     "month",
        "Week",        "week",   "Run",        "run",          "Start",   "yes",        "no",
        "maybe",       "a",      "A",          "a (2)",        "b",       "\"a\"",      "'a'",
        "\"a b\"",     "\"\"",   "\"a\\\"b\"", "\"back\\\\\"", "\"open",  "mid\"dle\"", "\"x\"y",
        "back\\slash", "x\\\\y", "x\\\"y",     "\\'",          "it's",    "x\ry",       "527040",
        "527041",      "1h",     "2147483648", "-32769",       "32767",   "32768"};
    const std::vector<std::string> ends = {"\n", "\n", "\n", "\r\n", "\r\r\n", "\r"};
    std::mt19937 random(20261224);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    for (int file = 0; file < 1500; ++file) {
        std::string text = random() % 5 ? "SKEDO-Database\n" : "";
        if (random() % 3 == 0) text += "Version: 1 0\nPriority: 2 3\n";
        const int lines = 1 + int(random() % 25);
        for (int l = 0; l < lines; ++l) {
            std::string line =
                std::string(random() % 4 == 0 ? " \t" : "") + pick(keywords) + pick(separators);
            const int count = random() % 12 == 0 ? 55 : int(random() % 5);
            for (int v = 0; v < count; ++v) line += (v ? pick(separators) : "") + pick(values);
            switch (random() % 16) {
                case 0: line.insert(random() % (line.size() + 1), 1, '\0'); break;
                case 1:
                    line.resize(DB_LONGEST_LINE - 2 + random() % 5, ' ');
                    line += pick(values);
                    break;
                case 2: line += std::string(300, 'x'); break;
                case 3: line.insert(0, std::string(DB_LONGEST_LINE - 2 + random() % 4, '\t')); break;
                default: break;
            }
            text += line + pick(ends);
        }
        if (random() % 4 == 0) text.resize(random() % (text.size() + 1));  // cut anywhere
        expect_same_reading(text);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
