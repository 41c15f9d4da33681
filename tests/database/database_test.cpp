// The event database on real files in a temporary directory: the exact bytes
// written, hand-written files read leniently with numbered notices, long and
// CR LF lines, failed writes, and write-then-read round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/os2svc.h"
#include "database/database.h"
#include "event/event.h"
#include "event/pack.h"
#include "protocol/message.h"
#include "support/agent_process.h"
#include "support/example_database.h"
#include "support/notes.h"
#include "support/tz_pin.h"

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every field of a record, in one comparable line.
std::string describe(const event* ev) {
    std::ostringstream out;
    out << "name=[" << event_name_of(ev) << "] years=";
    const year_range* years = event_years_of(ev);
    for (int i = 0; i < ev->year_count; ++i) out << years[i].first << "-" << years[i].last << ",";
    out << std::hex << " months=" << ev->months << " kind=" << ev->day_kind << " days=" << ev->days
        << " from_end=" << ev->days_from_end << " nth=";
    for (uint8_t nth : ev->nth_weekdays) out << int(nth) << ",";
    out << " hours=" << ev->hours << " min=" << ev->minutes[0] << ":" << ev->minutes[1] << std::dec
        << " priority=" << int(ev->priority_class) << "," << int(ev->priority_value)
        << " type=" << ev->action_type << " action=[" << event_action_of(ev) << "]"
        << " deadline=" << ev->deadline << " timeout=" << ev->timeout;
    return out.str();
}

// An event made by `fill` after a reset.
std::string expected_event(const std::function<void()>& fill) {
    event_reset();
    fill();
    return describe(event_make().get());
}

// The events of one file in file order, as a caller of the database layer
// keeps them; the built event goes last.
std::vector<owned<event>> file_events;

void insert_built_event() { file_events.emplace_back(event_make()); }

std::vector<std::string> described_list() {
    std::vector<std::string> out;
    for (const owned<event>& ev : file_events) out.push_back(describe(ev.get()));
    return out;
}

const event* next_file_event(void* cursor) {
    std::size_t& at = *static_cast<std::size_t*>(cursor);
    return at < file_events.size() ? file_events[at++].get() : nullptr;
}

// The file of `name` replaced by the header and file_events: 0 or the error.
int write_events(const char* name) {
    std::size_t at = 0;
    const db_file_contents contents = {0, 0, next_file_event, &at};
    return db_write_file(name, &contents);
}

// file_events replaced by the events of the file of `name`.
void read_events(const char* name) {
    file_events.clear();
    db_event_sink keep = [](owned<event> made, int, void*) -> const char* {
        file_events.push_back(std::move(made));
        return event_name_of(file_events.back().get());
    };
    db_read_file(name, 0, keep, nullptr);
}

// The two events of the documented example file.
void build_backup() {
    event_reset();
    event_name("Backup");
    event_priority(-1, -1);
    event_action("C:\\UTIL\\BACKUP.EXE /A");
    for (int d = 0; d <= 4; ++d) event_wday(d);
    event_hour(18);
    event_minute(30);
}

void build_month_end() {
    event_reset();
    event_name("Month end \"report\"");
    event_priority(2, 0);
    event_action("C:\\BIN\\REPORT.EXE");
    event_year(1990, 1991);
    event_year(1993, 1993);
    for (int m : {0, 3, 6, 9}) event_month(m);
    for (int d : {1, 15, 20, 31}) event_mday(d);
    event_hour(8);
    event_minute(0);
    event_minute(45);
}

// The database layer on a real file in a fresh temporary directory, TZ pinned,
// file_events emptied before and after.
class DatabaseTest : public ::testing::Test {
  protected:
    tz_pin zone_{"UTC0"};
    agent_home home;
    const std::string path = home.root + "/skedo.db";
    void SetUp() override { file_events.clear(); }
    void TearDown() override { file_events.clear(); }

    void write_file(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string read_file() {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Reads the file through a caller's sink: the events in file order.
    std::vector<std::string> read_with_sink(int flags, std::vector<note>* notes = nullptr,
                                            std::vector<int>* lines = nullptr) {
        struct gathered {
            std::vector<std::string> events;
            std::vector<int> lines;
        } got;
        db_event_sink sink = [](owned<event> made, int line, void* context) -> const char* {
            auto* into = static_cast<gathered*>(context);
            into->events.push_back(describe(made.get()));
            into->lines.push_back(line);
            return nullptr;
        };
        std::vector<note> seen = notes_of([&] { db_read_file(path.c_str(), flags, sink, &got); });
        if (notes) *notes = seen;
        if (lines) *lines = got.lines;
        return got.events;
    }
};

TEST_F(DatabaseTest, WritesTheExampleFileByteForByteAndReadsItBack) {
    build_backup();
    insert_built_event();
    build_month_end();  // its years are past: it never occurs and goes last
    insert_built_event();
    std::vector<std::string> written = described_list();

    EXPECT_TRUE(notes_of([&] { write_events(path.c_str()); }).empty());
    EXPECT_EQ(read_file(), example_file());

    EXPECT_STREQ(db_event_block(file_events.front().get()).get(), example_backup_block);

    file_events.clear();
    EXPECT_TRUE(notes_of([&] { read_events(path.c_str()); }).empty());
    EXPECT_EQ(described_list(), written);

    file_events.clear();
    EXPECT_EQ(write_events(path.c_str()), 0);
    EXPECT_EQ(read_file(), example_header);  // the last event deleted: the header alone
}

// The limits follow the sets, each on a line of its own, only when set.
TEST_F(DatabaseTest, LimitsAreWrittenAfterTheSets) {
    build_backup();
    event_deadline(90);
    event_timeout(5);
    const owned<event> ev = event_make();
    EXPECT_EQ(std::string(db_event_block(ev.get()).get()),
              std::string(example_backup_block) + "Deadline: 90\nTimeout: 5\n");
}

// Days from the end go on the month line, n-th weekdays on the week line,
// each beside the plain days of its kind or on a line of its own; the file
// reads back to the same events and is written again byte for byte.
TEST_F(DatabaseTest, NewDayFormsAreWrittenBesideTheDaysOfTheirKind) {
    auto make = [](const char* name, const std::function<void()>& days) {
        event_reset();
        event_name(name);
        event_action("report");
        days();
        event_hour(8);
        insert_built_event();
    };
    make("by month", [] {
        event_mday(15);
        for (int k : {0, 2, 30}) event_mday_from_end(k);
        event_wday_nth(0, 1);
        event_wday_nth(4, NTH_LAST);
    });
    make("by week", [] {
        event_wday(0);
        event_wday_nth(6, 5);
        event_mday_from_end(0);
    });
    make("forms only", [] { event_wday_nth(2, 3); });
    auto block_of = [](int index) {
        const std::string text = db_event_block(file_events.at(std::size_t(index)).get()).get();
        return text.substr(text.find("Day-of"));
    };
    std::vector<std::string> blocks;
    for (int i = 0; i < 3; ++i) blocks.push_back(block_of(i));
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, (std::vector<std::string>{
                          "Day-of: month 15 last last-2 last-30\nDay-of: week Mon#1 Fri#last\nHour: 8\n",
                          "Day-of: week 0 Sun#5\nDay-of: month last\nHour: 8\n",
                          "Day-of: week Wed#3\nHour: 8\n",
                      }));
    std::vector<std::string> written = described_list();
    EXPECT_EQ(write_events(path.c_str()), 0);
    const std::string file = read_file();
    file_events.clear();
    EXPECT_TRUE(notes_of([&] { read_events(path.c_str()); }).empty());
    std::vector<std::string> read = described_list();
    std::sort(written.begin(), written.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, written);
    EXPECT_EQ(write_events(path.c_str()), 0);
    EXPECT_EQ(read_file(), file);
}

// Without plain days the kind is not stored: an event of the week kind with
// forms of both kinds is written as it reads back, so a rewrite after a
// restart gives the same file.
TEST_F(DatabaseTest, DayFormsWithoutPlainDaysAreWrittenAsTheyReadBack) {
    event_reset();
    event_name("forms of both kinds");
    event_action("report");
    event_set_days(DAY_OF_WEEK, 0);
    event_wday_nth(2, 3);
    event_mday_from_end(1);
    insert_built_event();
    EXPECT_EQ(write_events(path.c_str()), 0);
    const std::string file = read_file();
    EXPECT_NE(file.find("Day-of: month last-1\nDay-of: week Wed#3\n"), std::string::npos) << file;
    file_events.clear();
    EXPECT_TRUE(notes_of([&] { read_events(path.c_str()); }).empty());
    EXPECT_EQ(write_events(path.c_str()), 0);
    EXPECT_EQ(read_file(), file);
}

TEST_F(DatabaseTest, CarriageReturnsBelongToTheLineEnd) {
    std::string text = example_file();
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(crlf);
    std::vector<std::string> events = read_with_sink(0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], expected_event(build_backup));
    EXPECT_EQ(events[1], expected_event(build_month_end));
}

// Each text follows "SKEDO-DATABASE" and "Event: x"; the event read must equal
// the one `fill` builds for an event named x.
TEST_F(DatabaseTest, ReadsHandWrittenLinesLeniently) {
    struct reading {
        const char* lines;
        std::function<void()> fill;
    };
    const std::vector<reading> cases = {
        {"Priority -1,-1\nAction-spec: \"C:\\\\UTIL\\\\BACKUP.EXE /A\"\nDay-of: Week Mon-Fri\nHour:18\nMin "
         "30",
         [] {
             build_backup();
             event_name("x");
         }},
        {"Month: Jan, Apr, Jul, Oct\nYear: 1993;1990-1991\nday-of: month 1 15 20 31\nPriority: 2 0\n"
         "Action-spec: 'C:\\BIN\\REPORT.EXE'\nHour: 8\nMin: 0\nMin: 45",
         [] {
             build_month_end();
             event_name("x");
         }},
        {"Day-of: month 1-3 15",
         [] {
             for (int d : {1, 2, 3, 15}) event_mday(d);
         }},
        {"Day-of: week Sat-Sun",
         [] {
             event_wday(5);
             event_wday(6);
         }},
        {"Day-of: week Fri-Mon", [] {}},
        {"Day-of: week Monday", [] { event_wday(7); }},
        {"Month: Jan-Mar dec",
         [] {
             for (int m : {0, 1, 2, 11}) event_month(m);
         }},
        {"Month: January", [] { event_month(12); }},
        {"Hour: -3\nHour: 8\nHOUR: 17",
         [] {
             for (int h : {0, 1, 2, 3, 8, 17}) event_hour(h);
         }},
        {"Min: 5-", [] { event_minute(5); }},
        {"Hour: 0-32767",
         [] {
             for (int h = 0; h < 32; ++h) event_hour(h);
         }},
        {"Year: 1995-1990 2000-", [] { event_year(2000, 2000); }},
        {"Hour: 0000000000000000000000012", [] { event_hour(0); }},  // a part is cut to 19 characters
        {"Action-type: rUN\nPriority: 3", [] {}},                    // too few for Priority: noted, skipped
        {"Action-spec: C:\\X.EXE", [] { event_action("C"); }},       // unquoted, the colon splits
        // Noted: values outside their ranges are kept as bits that match
        // nothing, but a value that does not fit its field is not kept at
        // all, never wrapped into another one (65536 is not minute 0).
        {"Hour: 25 3\nDay-of: week 9",
         [] {
             event_hour(25);
             event_hour(3);
             event_wday(9);
         }},
        {"Priority: 9 99", [] { event_priority(9, 99); }},
        {"Priority: 300 2", [] {}},
        {"Min: 65536 7 0-70000", [] { event_minute(7); }},
        {"Year: 99999 2000 1990-40000", [] { event_year(2000, 2000); }},
        {"deadline: 0\nTIMEOUT 527040",
         [] {
             event_deadline(0);
             event_timeout(LIMIT_MOST);
         }},
        {"Deadline: 5\nDeadline: 90", [] { event_deadline(90); }},
        // Steps and "*": every step-th value of a range, of the whole field,
        // or from a value to the field's end.
        {"Min: */15",
         [] {
             for (int m : {0, 15, 30, 45}) event_minute(m);
         }},
        {"Min: 5/20 59/20",
         [] {
             for (int m : {5, 25, 45, 59}) event_minute(m);
         }},
        {"Hour: 8-18/5\nHour: *",
         [] {
             for (int h = 0; h < 24; ++h) event_hour(h);
         }},
        {"Hour: 8-18/5",
         [] {
             for (int h : {8, 13, 18}) event_hour(h);
         }},
        {"Month: Feb-Dec/3 */12",
         [] {
             for (int m : {0, 1, 4, 7, 10}) event_month(m);
         }},
        {"Day-of: month */10",
         [] {
             for (int d : {1, 11, 21, 31}) event_mday(d);
         }},
        {"Day-of: week */2",
         [] {
             for (int d : {0, 2, 4, 6}) event_wday(d);
         }},
        {"Day-of: week Tue/3",
         [] {
             event_wday(1);
             event_wday(4);
         }},
        {"Min: */0 10-5/2 -4/2 7/",
         [] {
             for (int m : {0, 2, 4}) event_minute(m);
         }},
        // Days from the end and n-th weekdays, which leave the day kind alone.
        {"Day-of: month last LAST-2 15 last-30 last-32",
         [] {
             event_mday(15);
             for (int k : {0, 2, 30}) event_mday_from_end(k);
         }},
        {"Day-of: week Mon#1 fri#LAST 6#5 Tue#0 Wed#6 Thu#-1 Sat#",
         [] {
             event_wday_nth(0, 1);
             event_wday_nth(4, NTH_LAST);
             event_wday_nth(6, 5);
         }},
        {"Day-of: week Mon\nDay-of: month last\nDay-of: week Sun#2",
         [] {
             event_wday(0);
             event_mday_from_end(0);
             event_wday_nth(6, 2);
         }},
    };
    for (const reading& c : cases) {
        write_file(std::string("SKEDO-DATABASE\nEvent: x y\n") + c.lines + "\n");
        std::vector<std::string> events = read_with_sink(0);
        ASSERT_EQ(events.size(), 1u) << c.lines;
        EXPECT_EQ(events[0], expected_event([&] {
                      event_name("x");
                      c.fill();
                  }))
            << c.lines;
    }
}

TEST_F(DatabaseTest, NoticesNameTheirLine) {
    struct file_case {
        const char* text;                // null: no file at all
        std::vector<note> notes;         // "{db}" stands for the file name
        std::vector<std::string> names;  // the events taken
    };
    const std::vector<file_case> cases = {
        {"# x\n\nSKEDO-Database\nVersion: 1 0\n\nEvent: a\nFoo: 1\n",
         {{0, "db_read(), line 7: Unrecognized element \"Foo\"."}},
         {"a"}},
        {"skedo-database\nPriority: 0 0\nBar\nVersion 1\nEvent: a\nHour: 1\nevent:\nHour: 2\nEvent: "
         "b\nVersion: 1 0\n",
         {{0, "db_read(), line 3: Unrecognized element \"Bar\"."},
          {0, "db_read(), line 7: too few arguments for \"event\"."},
          {0, "db_read(), line 10: Unrecognized element \"Version\"."}},
         {"a", "b"}},
        {"SKEDO-DATABASE\r\nEvent: a\r\nAction-type: Start\r\nDay-of: fortnight 1\r\nday-of: week\r\n",
         {{0, "db_read(), line 3: invalid action type \"Start\"."},
          {0, "db_read(), line 3: event \"a\" disabled until this line is fixed."},
          {0, "db_read(), line 4: invalid day-of: \"fortnight\"."},
          {0, "db_read(), line 4: event \"a\" disabled until this line is fixed."},
          {0, "db_read(), line 5: too few arguments for \"day-of\"."}},
         {"a"}},
        {"SKEDO-DATABASE\nEvent: a\nDeadline: -5\nDeadline: 1h\nTimeout: 0\nTimeout: 527041\nTimeout: 30\n",
         {{0, "db_read(), line 3: invalid deadline \"-5\"."},
          {0, "db_read(), line 3: event \"a\" disabled until this line is fixed."},
          {0, "db_read(), line 4: invalid deadline \"1h\"."},
          {0, "db_read(), line 4: event \"a\" disabled until this line is fixed."},
          {0, "db_read(), line 5: invalid timeout \"0\"."},
          {0, "db_read(), line 5: event \"a\" disabled until this line is fixed."},
          {0, "db_read(), line 6: invalid timeout \"527041\"."},
          {0, "db_read(), line 6: event \"a\" disabled until this line is fixed."}},
         {"a"}},
        {"#comment\nSKEDO-DATABASE\nEvent: a\n", {{1, "\"{db}\" is not a skedo database."}}, {}},
        {"Event: a\n", {{1, "\"{db}\" is not a skedo database."}}, {}},
        {"SKEDO-DATABASE\n", {}, {}},
        // Names are unique without regard to case: a later one is renamed.
        {"SKEDO-DATABASE\nEvent: a\nEvent: A\nEvent: 'a (2)'\n",
         {{0, "db_read(), line 3: name \"A\" taken at line 2; renamed \"A (2)\"."},
          {0, "db_read(), line 4: name \"a (2)\" taken at line 3; renamed \"a (2) (2)\"."}},
         {"a", "A (2)", "a (2) (2)"}},
        {"", {}, {}},
        {nullptr, {{0, "db_read() can't access database \"{db}\""}}, {}},
    };
    for (const file_case& c : cases) {
        file_events.clear();
        std::remove(path.c_str());
        if (c.text) write_file(c.text);
        std::vector<note> expected = c.notes;
        for (note& n : expected)
            if (auto at = n.text.find("{db}"); at != std::string::npos) n.text.replace(at, 4, path);
        std::vector<std::string> names, expected_names = c.names;
        db_event_sink keep_name = [](owned<event> made, int, void* into) -> const char* {
            static_cast<std::vector<std::string>*>(into)->push_back(event_name_of(made.get()));
            return nullptr;
        };
        EXPECT_EQ(notes_of([&] { db_read_file(path.c_str(), 0, keep_name, &names); }), expected)
            << (c.text ? c.text : "(no file)");
        std::sort(names.begin(), names.end());
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(names, expected_names) << (c.text ? c.text : "(no file)");
    }
}

TEST_F(DatabaseTest, LongLinesAreCutAndTokensCapped) {
    // The longest line the writer makes is read whole; minute 23 straddles
    // the cut just after it, so only its "2" is left.
    std::string cut = "Min: 1";
    cut.resize(DB_LONGEST_LINE - 1, ' ');
    cut += "23 4";
    std::string many = "Min:";
    for (int m = 0; m < 60; ++m) many += " " + std::to_string(m);
    std::string long_line = "Hour: 5";
    long_line.resize(DB_LONGEST_LINE + 50, ' ');
    long_line += " 7";
    write_file("SKEDO-DATABASE\nEvent: x\n" + cut + "\nEvent: y\n" + many + "\nEvent: z\n" + long_line +
               "\nHour: 9\n");
    std::vector<std::string> events = read_with_sink(0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], expected_event([] {
                  event_name("x");
                  event_minute(1);
                  event_minute(2);
              }));
    EXPECT_EQ(events[1], expected_event([] {
                  event_name("y");
                  for (int m = 0; m < DB_MAX_TOKENS - 1; ++m) event_minute(m);
              }));
    // The rest of a long line is dropped and the next line read whole.
    EXPECT_EQ(events[2], expected_event([] {
                  event_name("z");
                  event_hour(5);
                  event_hour(9);
              }));
}

// An event with more year ranges than a reply holds is shared out in order
// over events that fit one, named as free names are; together they hold
// every range, and nothing else of them differs.
TEST_F(DatabaseTest, EventTooLargeForAReplyIsSharedOut) {
    std::string text = "SKEDO-DATABASE\nEvent: big\nAction-spec: /bin/true\nHour: 4\n";
    for (int i = 0; i < 250; ++i)
        text += (i % 40 == 0 ? "\nYear:" : "") + (" " + std::to_string(2000 + 2 * i));
    write_file(text + "\nEvent: 'big (2)'\n");
    struct part {
        std::string name;
        std::vector<int> firsts;
        uint32_t hours;
    };
    std::vector<part> parts;
    db_event_sink keep = [](owned<event> made, int, void* into) -> const char* {
        EXPECT_LE(packed_size(made.get()), MESSAGE_SIZE - HEADER_SIZE);
        part p{event_name_of(made.get()), {}, made->hours};
        for (int i = 0; i < made->year_count; ++i) p.firsts.push_back(event_years_of(made.get())[i].first);
        static_cast<std::vector<part>*>(into)->push_back(p);
        return nullptr;
    };
    std::vector<note> notes = notes_of([&] { db_read_file(path.c_str(), 0, keep, &parts); });
    ASSERT_EQ(parts.size(), 4u);
    std::vector<int> firsts;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].name, i == 0 ? "big" : "big (" + std::to_string(i + 1) + ")");
        EXPECT_EQ(parts[i].hours, 1u << 4);
        firsts.insert(firsts.end(), parts[i].firsts.begin(), parts[i].firsts.end());
    }
    for (int i = 0; i < 250; ++i) EXPECT_EQ(firsts.at(i), 2000 + 2 * i);
    EXPECT_EQ(parts[3].name, "big (2) (2)");  // the file's own "big (2)" came later
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].text, "db_read(), line 2: \"big\" too large for a reply; years from " +
                                 std::to_string(parts[1].firsts[0]) + " on are now \"big (2)\".");
}

TEST_F(DatabaseTest, ReaderFillsACallersSink) {
    write_file("# a file for adding\nEvent: a\nHour: 1\nPriority: 1 2\n\nEvent: b\n");
    std::vector<int> lines;
    std::vector<note> notes;
    std::vector<std::string> events = read_with_sink(DB_MAGIC_OPTIONAL, &notes, &lines);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(events, (std::vector<std::string>{expected_event([] {
                                                    event_name("a");
                                                    event_hour(1);
                                                    event_priority(1, 2);
                                                }),
                                                expected_event([] { event_name("b"); })}));
    EXPECT_EQ(lines, (std::vector<int>{2, 6}));

    EXPECT_TRUE(read_with_sink(0, &notes).empty());
    EXPECT_EQ(notes.size(), 1u);  // the same text is no database without its magic line
}

// A write that fails anywhere returns its error and leaves the old file whole.
TEST_F(DatabaseTest, FailedWriteReturnsItsErrorAndKeepsTheOldFile) {
    const std::string old_text = "SKEDO-DATABASE\n# the old file\n";
    write_file(old_text);
    build_backup();
    insert_built_event();
    struct failure {
        svc_call call;
        int error;
    };
    for (failure f : {failure{SVC_OPEN, EACCES}, failure{SVC_WRITE, ENOSPC}, failure{SVC_FLUSH, EIO},
                      failure{SVC_RENAME, EIO}}) {
        svc_fail_nth(f.call, 1, f.error);
        int result = 0;
        notes_of([&] { result = write_events(path.c_str()); });
        svc_fail_nth(f.call, 0, 0);
        EXPECT_EQ(result, f.error) << f.call;
        EXPECT_EQ(read_file(), old_text) << f.call;
    }
    int result = 0;
    notes_of([&] { result = write_events(home.root.c_str()); });  // a directory cannot be replaced by a file
    EXPECT_NE(result, 0);
    EXPECT_EQ(read_file(), old_text);
    EXPECT_EQ(write_events(path.c_str()), 0);
    EXPECT_NE(read_file().find(example_backup_block), std::string::npos);
}

// A file of more than a megabyte goes to the disk in parts: it is still the
// header and every block in list order, and a failure at a later part
// leaves the old file as it was, without a temporary beside it.
TEST_F(DatabaseTest, ALargeFileIsWrittenInPartsAndAFailedPartKeepsTheOldFile) {
    for (int i = 0; i < 18000; ++i) {
        event_reset();
        event_name(("event " + std::to_string(i)).c_str());
        event_action("/bin/true --option");
        event_year(2030, 2039);
        event_hour(i % 24);
        event_minute(i % 60);
        insert_built_event();
    }
    std::string expected = example_header;
    for (const owned<event>& ev : file_events)
        expected += std::string(DB_BLOCK_SEPARATOR) + db_event_block(ev.get()).get();
    ASSERT_GT(expected.size(), std::size_t(2) << 20);  // three parts: the failure is in the middle
    EXPECT_EQ(write_events(path.c_str()), 0);
    EXPECT_TRUE(read_file() == expected);
    const std::string old_text = read_file();

    file_events.erase(file_events.begin());  // a change, to a file of about the same size
    const long writes = svc_call_count(SVC_WRITE);
    svc_fail_nth(SVC_WRITE, 2, ENOSPC);
    int result = 0;
    notes_of([&] { result = write_events(path.c_str()); });
    svc_fail_nth(SVC_WRITE, 0, 0);
    EXPECT_EQ(result, ENOSPC);
    EXPECT_EQ(svc_call_count(SVC_WRITE), writes + 2);  // nothing after the failed part
    EXPECT_TRUE(read_file() == old_text);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.root)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

// Strings the quoting must carry through whole.
const char* const hard_strings[] = {
    "",
    "\"",
    "\\",
    "a\\",
    "\\\"",
    "\\\\\"\"",
    "it's",
    "'",
    "''",
    "x: y, z; w",
    "#",
    "# x",
    "\ttab",
    " lead and trail ",
    "Month",
    "-5",
    "C:\\UTIL\\BACKUP.EXE /A \"x y\"",
    "\r",
    "a\rb",
};

TEST_F(DatabaseTest, HardStringsComeBackAsTheyWere) {
    for (const char* name : hard_strings) {
        for (const char* action : {name, "run me"}) {
            file_events.clear();
            event_reset();
            event_name(name);
            event_action(action);
            insert_built_event();
            std::vector<std::string> written = described_list();
            EXPECT_EQ(write_events(path.c_str()), 0);
            // An empty action is written as no Action-spec line, which reads
            // back empty without a notice.
            EXPECT_EQ(read_file().find("Action-spec:") == std::string::npos, !*action) << name;
            file_events.clear();
            // Only an empty name is noted, and one with a carriage return: the
            // empty one comes back named, and disabled; the other as it was.
            std::vector<note> notes = notes_of([&] { read_events(path.c_str()); });
            const bool control = std::strchr(name, '\r') != nullptr;
            EXPECT_EQ(notes.size(), std::size_t(!*name || control)) << name;
            for (const note& n : notes)
                EXPECT_TRUE(ends_with(n.text, ": empty event name; kept disabled as \"(no name)\".") ||
                            ends_with(n.text, "\" holds control characters."))
                    << n.text;
            if (!*name) written[0].replace(written[0].find("name=[]"), 7, "name=[(no name)]");
            EXPECT_EQ(described_list(), written);
        }
    }
}

// Random events, full sets and worst-case strings through a restart's reading.
TEST_F(DatabaseTest, RandomEventsSurviveWriteAndRead) {
    std::mt19937 random(20260101);
    auto bits32 = [&] { return uint32_t(random()); };
    const char alphabet[] = "aZ09 \"\\':,;\t#-";
    auto text = [&](int length) {
        std::string s;
        for (int i = 0; i < length; ++i) s += alphabet[random() % (sizeof alphabet - 1)];
        return s;
    };
    for (int i = 0; i < 200; ++i) {
        event_reset();
        bool full = i % 10 == 0;
        std::string name =
            full ? std::string(EVENT_TEXT_SIZE - 1, i % 20 ? '"' : '\\') : text(random() % 100);
        event_name((std::to_string(i) + name).substr(0, EVENT_TEXT_SIZE - 1).c_str());
        event_action(full ? std::string(EVENT_TEXT_SIZE - 1, '\\').c_str() : text(random() % 100).c_str());
        event_priority(int16_t(random() % 256 - 128), int16_t(random() % 256 - 128));
        int ranges = full ? 62 : int(random() % 8);
        for (int r = 0; r < ranges; ++r) {
            int16_t first = full ? int16_t(10000 + 3 * r) : int16_t(random() % 32768);
            event_year(first, full ? first : int16_t(first + random() % 3));
        }
        // An empty day set reads back as days of the month whatever its kind,
        // so the kind is drawn only for a set that holds days.
        uint32_t days = full ? 0x7fffffffu : bits32();
        event_set_days(days && random() % 2 ? DAY_OF_WEEK : DAY_OF_MONTH, days);
        // A full event is as large as a reply holds: it has no room for
        // the elements of the other day forms and of the limits.
        event_set_days_from_end(full || random() % 3 ? 0 : bits32());
        uint8_t nth[7] = {};
        if (!full && random() % 3 == 0)
            for (uint8_t& n : nth) n = uint8_t(random() & 0x3f);
        event_set_nth_weekdays(nth);
        event_set_months(uint16_t(full ? 0x0fff : bits32()));
        event_set_hours(full ? 0x00ffffffu : bits32());
        event_set_minutes(full ? 0xffffffffu : bits32(), full ? 0x0fffffffu : bits32());
        if (!full && random() % 3 == 0) event_deadline(int32_t(random() % (LIMIT_MOST + 1)));
        if (!full && random() % 3 == 0) event_timeout(int32_t(1 + random() % LIMIT_MOST));
        insert_built_event();
    }
    std::vector<std::string> written = described_list();
    EXPECT_EQ(write_events(path.c_str()), 0);
    file_events.clear();
    // Random bits and priorities hold values outside their ranges, which are
    // noted and kept.
    for (const note& n : notes_of([&] { read_events(path.c_str()); }))
        EXPECT_NE(n.text.find(" out of range "), std::string::npos) << n.text;
    std::vector<std::string> read = described_list();
    std::sort(written.begin(), written.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, written);
}

TEST(DatabaseStorable, RefusesWhatTheFileCannotHold) {
    struct storable_case {
        std::function<void()> fill;
        const char* reason;
    };
    const std::vector<storable_case> cases = {
        {[] {
             event_name("a\"b\\c");
             event_action("x y");
             event_year(0, 5);
         },
         nullptr},
        {[] { event_name(""); }, "Event name is required."},
        {[] { event_name("a\nb"); }, "Event name cannot hold a line feed."},
        {[] { event_action("x\n"); }, "Action string cannot hold a line feed."},
        {[] { event_action_type(1); }, "Unknown action type."},
        {[] { event_set_days(2, 1); }, "Unknown day kind."},
        {[] { event_year(-3, 2); }, "Years before 0 cannot be stored."},
        {[] {
             event_deadline(0);
             event_timeout(LIMIT_MOST);
         },
         nullptr},
        {[] { event_deadline(-2); }, "Deadline must be 0 to 527040 minutes."},
        {[] { event_deadline(LIMIT_MOST + 1); }, "Deadline must be 0 to 527040 minutes."},
        {[] { event_timeout(0); }, "Timeout must be 1 to 527040 minutes."},
    };
    for (const storable_case& c : cases) {
        event_reset();
        event_name("e");
        c.fill();
        EXPECT_STREQ(db_unstorable(event_make().get()), c.reason);
    }
}

}  // namespace
