// The database rows of an event's own world: written only for an event that
// has them, in one order, read back to the same record on both of the
// reader's paths; every value the reader cannot take exactly is a notice with
// its line, and the event is then kept disabled.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/read_blocks.h"
#include "event/event.h"
#include "event/world_text.h"
#include "support/notes.h"

namespace {

const std::string HEAD = "Event: \"w\"\nPriority: -1 -1\nAction-type: Run\nAction-spec: \"/bin/true\"\n";

TEST(DatabaseWorld, EveryRowIsWrittenAfterTheLimitsAndReadsBackTheSame) {
    const std::string block = HEAD +
                              "Hour: 8\nMin: 0\nTimeout: 30\n"
                              "Directory: \"~/My Files\"\n"
                              "Environment: \"PATH=/usr/bin:/bin\"\n"
                              "Environment: \"-MAKEFLAGS\"\n"
                              "Environment: \"EMPTY=\"\n"
                              "Retry: 3 5\n"
                              "Zone: \"Europe/Berlin\"\n"
                              "Skip: 2027-12-24 2027-12-25 2027-12-31\n"
                              "Skip-once: 2027-01-04 08:00\n"
                              "Paused-until: 2027-02-01 08:00\n"
                              "Notify: never\n";
    expect_reads_back(block);
    // Written by hand in another order, split, unquoted, with a time in
    // quotes: the same record, written in the writer's order.
    const read_result r =
        read_text(HEAD +
                  "notify: never\nZone: Europe/Berlin\nSkip: 2027-12-31\nSkip: 2027-12-25, "
                  "2027-12-24 2027-12-25\nPaused-until: \"2027-02-01 08:00\"\nretry: 3 5\n"
                  "Skip-once: 2027-01-04 8:00\nDirectory: \"~/My Files\"\n"
                  "Environment: \"PATH=/usr/bin:/bin\"\nEnvironment: -MAKEFLAGS\nEnvironment: EMPTY=\n"
                  "Hour: 8\nMin: 0\nTimeout: 30\n");
    EXPECT_TRUE(r.notes.empty()) << r.notes[0];
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0], block);
    const std::string each_try = HEAD + "Hour: 8\nMin: 0\nRetry: 2 1\nNotify: each-try\n";
    EXPECT_EQ(read_text(each_try, 0).blocks, std::vector<std::string>{each_try});
}

// Texts up to 4,096 bytes, every byte of them escaped, are written and read
// back whole on both paths; the event is no larger a record than its texts
// make it, and packs and unpacks to the same record.
TEST(DatabaseWorld, LongTextsReadBackByteForByte) {
    // Every byte of the action and of the last row escaped: the longest lines the writer makes.
    const std::string action(2 * EVENT_TEXT_MOST, '\\');
    const std::string directory = "/" + std::string(EVENT_TEXT_MOST - 1, 'd');
    const std::string row = "LONG=" + std::string(295, 'v');
    const std::string last = "LAST=" + std::string(2 * (EVENT_TEXT_MOST - 5), '\\');
    const std::string block = "Event: \"w\"\nPriority: -1 -1\nAction-type: Run\nAction-spec: \"" + action +
                              "\"\nHour: 8\nMin: 0\nDirectory: \"" + directory + "\"\nEnvironment: \"" + row +
                              "\"\nEnvironment: \"" + last + "\"\n";
    expect_reads_back(block);
}

TEST(DatabaseWorld, ManySkippedDaysGoOnToMoreLines) {
    std::string days;
    for (int d = 1; d <= 31; ++d) days += " 2027-01-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
    for (int d = 1; d <= 28; ++d) days += " 2027-02-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
    // A line longer than the reader takes keeps none of its days.
    const read_result r = read_text(HEAD + "Skip:" + days + "\n");
    EXPECT_EQ(r.notes.size(), 2u);  // too long; disabled
    EXPECT_TRUE(r.disabled[0]);
    EXPECT_EQ(r.blocks[0].find("\nSkip:"), std::string::npos);
    EXPECT_NE(r.blocks[0].find("\nUnstored-line: \"Skip: 2027-01-01"), std::string::npos);  // kept as written
    std::string lines_of_18;
    for (std::size_t at = 0; at < days.size(); at += 11 * 18)
        lines_of_18 += "Skip:" + days.substr(at, 11 * 18) + "\n";
    const read_result split = read_text(HEAD + lines_of_18);
    EXPECT_TRUE(split.notes.empty()) << split.notes[0];
    ASSERT_EQ(split.blocks.size(), 1u);
    const std::string& written = split.blocks[0];
    int lines = 0;
    for (std::size_t at = 0; (at = written.find("\nSkip:", at)) != std::string::npos; ++at) ++lines;
    EXPECT_GE(lines, 2);
    for (std::size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, std::size_t(DB_SET_LINE_MAX));
    EXPECT_EQ(read_text(written).blocks, split.blocks);
}

TEST(DatabaseWorld, BadValuesAreNoticesWithTheirLineAndKeepTheEventDisabled) {
    struct bad_case {
        std::string line;
        std::string notice;  // after "db_read(), line 5: "
    };
    const std::vector<bad_case> cases = {
        {"Directory: work", "relative directory \"work\""},
        {"Directory: ~user/x", "relative directory \"~user/x\""},
        {"Directory: /my files", "directory \"/my\" goes on unquoted"},
        {"Directory: \"/" + std::string(4096, 'd') + "\"", "directory longer than 4096 characters"},
        {"Zone: \"" + std::string(100, 'z') + "\"", "zone longer than 99 characters"},
        {"Directory: \"\"", "empty directory"},
        {"Environment: 1X=2", "invalid environment \"1X=2\": NAME=value or -NAME"},
        {"Environment: NAME", "invalid environment \"NAME\": NAME=value or -NAME"},
        {"Environment: PATH=/a:/b", "environment \"PATH=/a\" goes on unquoted"},
        {"Retry: 0 5", "invalid retry \"0 5\": 1-99 times, 1-1440 min"},
        {"Retry: 3 0", "invalid retry \"3 0\": 1-99 times, 1-1440 min"},
        {"Retry: 100 5", "invalid retry \"100 5\": 1-99 times, 1-1440 min"},
        {"Retry: 3 1441", "invalid retry \"3 1441\": 1-99 times, 1-1440 min"},
        {"Zone: Europe/Nowhere", "unknown zone \"Europe/Nowhere\""},
        {"Skip: 2027-12-24 2027-02-30", "invalid date \"2027-02-30\": YYYY-MM-DD"},
        {"Skip: 2027-2-3", "invalid date \"2027-2-3\": YYYY-MM-DD"},
        {"Skip-once: 2027-01-04 24:00", "invalid skip-once \"2027-01-04 24:00\": YYYY-MM-DD HH:MM"},
        {"Skip-once: 2027-01-04", "invalid skip-once \"2027-01-04\": YYYY-MM-DD HH:MM"},
        {"Paused-until: soon", "invalid paused-until \"soon\": YYYY-MM-DD HH:MM"},
        {"Paused-until: 2027-02-29 08:00", "invalid paused-until \"2027-02-29 08:00\": YYYY-MM-DD HH:MM"},
        {"Notify: sometimes", "invalid notify \"sometimes\": failure, always, never or each-try"},
        {"Notify: always never", "\"Notify\" takes 1 argument; from \"never\" on ignored"},
    };
    for (const bad_case& c : cases) {
        const read_result r = read_text(HEAD + c.line + "\nHour: 1\n");
        const std::vector<note> expected = {
            {0, "db_read(), line 5: " + c.notice + "."},
            {0, "db_read(), line 5: event \"w\" disabled until this line is fixed."}};
        EXPECT_EQ(r.notes, expected) << c.line;
        ASSERT_EQ(r.blocks.size(), 1u) << c.line;
        EXPECT_TRUE(r.disabled[0]) << c.line;
    }
    // A line cut at the buffer takes nothing of its value.
    const read_result cut = read_text(HEAD + "Directory: /" + std::string(DB_LONGEST_LINE, 'x') + "\n");
    ASSERT_EQ(cut.notes.size(), 2u);
    EXPECT_EQ(cut.notes[0].text, "db_read(), line 5: longer than 8207 characters; the rest is ignored.");
    EXPECT_TRUE(cut.disabled[0]);
    EXPECT_EQ(cut.blocks[0].find("\nDirectory:"), std::string::npos);
    EXPECT_NE(cut.blocks[0].find("\nUnstored-line: \"Directory: /xxx"), std::string::npos);
}

TEST(DatabaseWorld, RowsBeyondTheMostOfTheirKindAreNoticed) {
    std::string text = HEAD;
    std::string last;
    for (int i = 0; i <= EXTRA_ROWS_MOST; ++i) {
        char date[WORLD_DATE_SIZE];
        world_format_date(date, 20000 + i);
        text += "Skip: " + std::string(date) + "\n";
        last = date;
    }
    const read_result r = read_text(text);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0].text, "db_read(), line " + std::to_string(5 + EXTRA_ROWS_MOST) +
                                   ": more than 64 skipped days; \"" + last + "\" not taken.");
    EXPECT_TRUE(r.disabled[0]);

    // Rows that would make the event too large for a reply are taken off
    // from the last, so that every client can still fetch it.
    std::string large = HEAD;
    for (int i = 0; i < 8; ++i)
        large += "Environment: \"V" + std::to_string(i) + "=" + std::string(80, 'x') + "\"\n";
    large += "Notify: always\n";
    const read_result big = read_text(large);
    ASSERT_EQ(big.notes.size(), 1u);
    EXPECT_EQ(big.notes[0].text,
              "db_read(), line 1: \"w\" too large for a reply: 4 rows not taken; event disabled.");
    EXPECT_TRUE(big.disabled[0]);
    EXPECT_NE(big.blocks[0].find("V4="), std::string::npos);
    EXPECT_EQ(big.blocks[0].find("V5="), std::string::npos);
    EXPECT_EQ(big.blocks[0].find("Notify"), std::string::npos);
}

TEST(DatabaseWorld, WhatTheFileCannotHoldIsRefusedForRequests) {
    struct storable_case {
        void (*fill)();
        const char* reason;
    };
    const storable_case cases[] = {
        {[] {
             event_directory("~");
             event_environment("A_1=x y");
             event_environment("-B");
             event_retry(99, 1440);
             event_zone("America/New_York");
             event_skip_day(0);
             event_paused_until(86400 + 60);
         },
         nullptr},
        {[] { event_directory("tmp"); }, "Directory must start with / or ~ and hold no line feed."},
        {[] { event_directory("/a\nb"); }, "Directory must start with / or ~ and hold no line feed."},
        {[] { event_environment("A"); }, "Environment rows are NAME=value or -NAME, without a line feed."},
        {[] { event_environment("A=\n"); }, "Environment rows are NAME=value or -NAME, without a line feed."},
        {[] { event_retry(100, 5); }, "Retry must be 1 to 99 times, 1 to 1440 minutes apart."},
        {[] { event_retry(3, 0); }, "Retry must be 1 to 99 times, 1 to 1440 minutes apart."},
        {[] { event_zone("Nowhere/Else"); }, "Unknown zone."},
        {[] { event_skip_day(-30000); }, "Skipped days must lie in 1900 to 9999."},
        {[] { event_skip_once(61); }, "Skipped minutes and pauses must be whole minutes in 1900 to 9999."},
        {[] {
             for (int i = 0; i <= EXTRA_ROWS_MOST; ++i) event_skip_day(i);
         },
         "More than 64 environment rows, skipped days or skipped minutes."},
    };
    for (const storable_case& c : cases) {
        event_reset();
        event_name("n");
        c.fill();
        EXPECT_STREQ(db_unstorable(event_make().get()), c.reason);
    }
}

}  // namespace
