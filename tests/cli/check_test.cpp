// skedo check: a file read as the agent reads its database, every notice
// printed with its line number, and the exit status telling whether any came.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_skedo.h"
#include "support/agent_process.h"
#include "support/example_database.h"

namespace {

// Runs the check command on text saved to a file or piped to standard input, and compares exit
// status, standard output and standard error with exact expected text. The fixture holds only a
// home folder and starts no agent, so what is tested is the reading of the input itself. Numbered
// notices go to standard output and make the status 1, while "nothing will run" warnings go to
// standard error and leave it alone. The small tests spell out their input, and the long table of
// mistakes sends each row through both check and add, which must agree on the notices.
class CheckTest : public ::testing::Test {
  protected:
    // Uses one fixed path under the home, so a later call in the same test replaces the text of
    // the earlier one. The path is passed without --database, which means the looser rules for
    // input apply here.
    skedo_result check(const std::string& text) {
        std::string path = home.root + "/checked.db";
        write_text_file(path, text);
        return run_skedo(home, {"check", path});
    }
    // googletest builds a new fixture object for each test, so files written under this home are
    // not shared between tests.
    agent_home home;
};

TEST_F(CheckTest, ExampleDatabaseAndAFreelyWrittenOneHaveNoNotice) {
    // Packs the liberties of a hand-written file into one text: a comment and an empty line ahead
    // of the magic line, CRLF and plain line ends mixed, the magic word in lower case, names with
    // and without a colon, and months split by a comma or a blank.
    const std::string freely_written =
        "# before the magic line\r\n\r\nskedo-database\r\n"
        "Version 9\nPriority 1 2\nEvent: x\nDay-of: Week Mon-Fri\n"
        "Month: Jan, Apr dec\nMin 30\n";
    for (const std::string& text : {example_file(), freely_written}) {
        skedo_result result = check(text);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CheckTest, EachNoticeComesWithItsLineNumber) {
    skedo_result result = check(
        "SKEDO-DATABASE\n"
        "Version: 1 0\n"
        "# a comment, and an empty line\n"
        "\n"
        "Event: a\n"
        "Action-type: Exec\n"
        "Foo: 1\n"
        "Day-of: year 3\n"
        "Event:\n"
        "Version: 1 0\n"
        "Day-of: week\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "db_read(), line 6: invalid action type \"Exec\".\n"
              "db_read(), line 6: event \"a\" disabled until this line is fixed.\n"
              "db_read(), line 7: Unrecognized element \"Foo\".\n"
              "db_read(), line 8: invalid day-of: \"year\".\n"
              "db_read(), line 8: event \"a\" disabled until this line is fixed.\n"
              "db_read(), line 9: too few arguments for \"Event\".\n"
              "db_read(), line 10: Unrecognized element \"Version\".\n"
              "db_read(), line 11: too few arguments for \"Day-of\".\n");
    // The warning has no line number and stays out of standard output. Only "a" is named: the
    // "Event" line without a name brings no warning of its own.
    EXPECT_EQ(result.err, "skedo: a: warning: nothing will run\n");
}

// What keeps the agent from taking anything of a database file: no magic
// line, or no file at all.
TEST_F(CheckTest, FileTheAgentCannotUseIsOneNotice) {
    std::string path = home.root + "/checked.db";
    // The magic line is present but stands second, after "#comment", and that is not enough under
    // --database.
    write_text_file(path, "#comment\nSKEDO-DATABASE\nEvent: a\n");
    skedo_result not_database = run_skedo(home, {"check", "--database", path});
    EXPECT_EQ(not_database.status, 1);
    EXPECT_EQ(not_database.out, "\"" + path + "\" is not a skedo database.\n");

    skedo_result missing = run_skedo(home, {"check", home.root + "/missing.db"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "db_read() can't access database \"" + home.root + "/missing.db\"\n");
}

// Without --database, check takes what add takes: the magic and header lines
// may be left out, standard input may be read, and some event is expected.
TEST_F(CheckTest, InputIsCheckedAsAddTakesIt) {
    std::string path = home.root + "/input.ev";
    write_text_file(path, "Event: a\nHour: 3\n");
    EXPECT_EQ(run_skedo(home, {"check", path}).status, 0);
    // Same file, same text: only the option differs, so the two results pin down what --database
    // demands.
    skedo_result whole = run_skedo(home, {"check", "--database", path});
    EXPECT_EQ(whole.status, 1);
    EXPECT_EQ(whole.out, "\"" + path + "\" is not a skedo database.\n");

    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"check"}, {"check", "-"}}) {
        skedo_result piped = run_skedo(home, arguments, "Event: a\nHour: 25\n");
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.out, "db_read(), line 2: hour 25 out of range 0 to 23.\n");
    }

    // Every form of item is known: names, ranges, steps, days from the end,
    // n-th weekdays, which go with plain days of either kind.
    skedo_result forms =
        run_skedo(home, {"check"},
                  "Event: a\nMonth: Jan-Mar dec */5\nDay-of: month 1-7/2 last last-3 LAST-30\n"
                  "Day-of: week Mon#1 fri#LAST 6#5\nHour: -3 8-18/2 20/1\nMin: */15 5/20\n"
                  "Year: 2025-2030 32767\nPriority: -1 -1\nEvent: b\nDay-of: week Sat-Sun\n"
                  "Day-of: month last\nDisabled\nDeadline: 10\nTimeout: 5\n");
    // Warnings alone keep the status at 0. Event "a" joins plain month days with n-th weekdays and
    // "b" joins plain weekdays with the last day of the month, both without a notice; plain days
    // of both kinds in one event do get one, as a row of the mistakes table shows.
    EXPECT_EQ(forms.status, 0);
    EXPECT_EQ(forms.out, "");
    EXPECT_EQ(forms.err, "skedo: a: warning: nothing will run\nskedo: b: warning: nothing will run\n");

    // A header without events is refused as input but accepted as a database, since a database may
    // be empty.
    const std::string header_only = "SKEDO-DATABASE\nVersion: 1 0\nPriority: 0 0\n";
    skedo_result no_event = run_skedo(home, {"check"}, header_only);
    EXPECT_EQ(no_event.status, 1);
    EXPECT_EQ(no_event.err,
              "skedo: standard input: no event in the input (an event starts with an \"Event\" line)\n");
    EXPECT_EQ(run_skedo(home, {"check", "--database"}, header_only).status, 0);
}

// Mistakes a person makes in a hand-written file. Each gives its notice with
// its line number; check ends with 1, and add prints the same notices and
// refuses before it asks any agent (there is none here: asking would fail
// with "Can't contact background agent.").
TEST_F(CheckTest, EveryMistakeIsNoticedAndAddSendsNothing) {
    const std::string hundred(100, 'x');
    // Makes 61 words with the name. The limit is 50, so "Min" and 0 to 48 are kept and "49" is the
    // first word dropped, as the notice says.
    std::string sixty_minutes = "Min";
    for (int m = 0; m < 60; ++m) sixty_minutes += " " + std::to_string(m);
    std::string too_large = "Year:";  // 120 single years: more than a reply holds
    // New "Year" lines at 40 and 80 keep each line at 41 words, under the limit of 50, so that the
    // size notice is the only one. The years run from 2000 to 2238 in steps of 2, so no two are
    // adjacent. The notice splits at 2228: 114 years stay in "e" and the last 6 go to "e (2)".
    for (int i = 0; i < 120; ++i)
        too_large += (i == 40 || i == 80 ? "\nYear: " : " ") + std::to_string(2000 + 2 * i);
    struct mistake {
        std::string lines;  // after "Event: e" on line 1
        // In the order printed, without the "db_read(), " prefix. The "disabled until this line is
        // fixed" text is a notice too and needs its own entry, as it counts in the total add
        // reports.
        std::vector<std::string> notices;
    } cases[] = {
        {"Hour 25", {"line 2: hour 25 out of range 0 to 23."}},
        {"Hour: 8:30", {"line 2: hour 30 out of range 0 to 23."}},
        {"Hour: eight", {"line 2: unknown hour \"eight\"."}},
        {"Min 5x 60", {"line 2: unknown minute \"5x\".", "line 2: minute 60 out of range 0 to 59."}},
        {"Month: January 12",
         {"line 2: unknown month \"January\".", "line 2: month 12 out of range 0 to 11."}},
        {"Day-of: month 0-32",
         {"line 2: day of the month 0 out of range 1 to 31.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Day-of: week Monday 7",
         {"line 2: unknown day of the week \"Monday\".", "line 2: day of the week 7 out of range 0 to 6."}},
        {"Day-of: week Fri-Mon",
         {"line 2: range \"Fri-Mon\" runs backwards; it holds nothing.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Day-of: month last-40 LAST-x",
         {"line 2: day \"last-40\" out of range last to last-30.",
          "line 2: unknown day of the month \"LAST-x\".",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Day-of: week Mon#6 Xyz#1 Tue#x",
         {"line 2: \"Mon#6\" out of range #1 to #5 and #last.", "line 2: unknown day of the week \"Xyz#1\".",
          "line 2: unknown day of the week \"Tue#x\".",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Min */x 5/0 70/5",
         {"line 2: unknown step in \"*/x\".", "line 2: step below 1 in \"5/0\"; it holds nothing.",
          "line 2: minute 70 out of range 0 to 59.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Day-of: month 1\nHour 3\nDay-of: week Mon",
         {"line 4: days switch from month to week; all are read as days of the week."}},
        {"Priority: 9 99",
         {"line 2: priority class 9 out of range -1 to 3.",
          "line 2: priority value 99 out of range -1 to 31."}},
        {"Priority: 300 0",
         {"line 2: priority class 300 out of range -1 to 3; line ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Year 99999",
         {"line 2: year 99999 out of range 0 to 32767; item ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Min 1-65536",
         {"line 2: minute 65536 out of range 0 to 59; item ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Hour 0000000000000000000012",
         {"line 2: item \"0000000000000000000012\" cut to 19 characters a part.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Action-spec: \"\"", {"line 2: empty action string."}},
        {"Action-spec: " + std::string(4097, 'a'),
         {"line 2: action string longer than 4096 bytes; line ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Action-spec: /bin/backup --all",
         {"line 2: \"Action-spec\" takes 1 argument; from \"--all\" on ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Event: Nightly Backup", {"line 2: \"Event\" takes 1 argument; from \"Backup\" on ignored."}},
        {"Event: \"\"", {"line 2: empty event name; kept disabled as \"(no name)\"."}},
        {"Event: " + hundred, {"line 2: event name longer than 99 bytes cut."}},
        {"Event: E", {"line 2: name \"E\" taken at line 1; renamed \"E (2)\"."}},
        {sixty_minutes,
         {"line 2: more than 50 words; from \"49\" on ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {"Hour 1" + std::string(8300, ' ') + "2",
         {"line 2: longer than 8207 characters; the rest is ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {std::string("Hour 5\0 6", 9),
         {"line 2: NUL byte; the rest of the line is ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {std::string("\0Event: f", 9),
         {"line 2: NUL byte; the rest of the line is ignored.",
          "line 2: event \"e\" disabled until this line is fixed."}},
        {too_large, {"line 1: \"e\" too large for a reply; years from 2228 on are now \"e (2)\"."}},
    };
    for (const mistake& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string input = "Event: e\n" + c.lines + "\n";
        // The same notices in two forms: check prints them bare on standard output, add puts
        // "skedo: " before each on standard error.
        std::string printed, refused;
        for (const std::string& notice : c.notices) {
            printed += "db_read(), " + notice + "\n";
            refused += "skedo: db_read(), " + notice + "\n";
        }
        skedo_result checked = run_skedo(home, {"check"}, input);
        EXPECT_EQ(checked.status, 1);
        EXPECT_EQ(checked.out, printed);
        skedo_result added = run_skedo(home, {"add"}, input);
        EXPECT_EQ(added.status, 1);
        EXPECT_EQ(added.err, refused + "skedo: standard input: " + std::to_string(c.notices.size()) +
                                 " notice" + (c.notices.size() == 1 ? "" : "s") +
                                 " in the input; nothing done\n");
    }
}

// The README's own examples: the input it adds, and the hand-written database.
TEST_F(CheckTest, TheReadmesExamplesPass) {
    std::string readme = read_text_file(SKEDO_SOURCE_DIR "/README.md");
    // Returns the text after the first `from` up to the next `to`, without either mark. EXPECT is
    // used because ASSERT returns without a value, which a lambda returning a string cannot do.
    auto between = [&](const std::string& from, const std::string& to) {
        std::size_t start = readme.find(from);
        EXPECT_NE(start, std::string::npos) << from;
        start += from.size();
        return readme.substr(start, readme.find(to, start) - start);
    };
    std::string added = between("$ cat backup.ev\n", "$ ");
    // The mark starts with the code fence, so a mention of the magic word in running text does not
    // match. The magic line is cut off with the mark and has to be put back, as --database refuses
    // text without it.
    std::string database = "SKEDO-Database\n" + between("```\nSKEDO-Database\n", "```");
    ASSERT_NE(added.find("Event: "), std::string::npos);
    // A database without events would pass the --database run below, so an extraction that found
    // nothing useful has to fail here.
    ASSERT_NE(database.find("Event: "), std::string::npos);
    struct example {
        std::vector<std::string> arguments;
        std::string text;
    } examples[] = {{{"check"}, added}, {{"check"}, database}, {{"check", "--database"}, database}};
    for (const example& e : examples) {
        skedo_result result = run_skedo(home, e.arguments, e.text);
        EXPECT_EQ(result.status, 0) << e.text;
        EXPECT_EQ(result.out, "") << e.text;
    }
}

}  // namespace
