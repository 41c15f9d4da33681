// What skedo says back about events: the plain words of their schedules and
// the warnings about their actions, from check, add, modify and show, with
// --explain (the words come unasked only at a terminal).
#include <gtest/gtest.h>

#include <string>

#include "cli/run_skedo.h"

namespace {

const char* const two_events =
    "Event: backup\nAction-spec: \"echo a | tr a b > f\"\nMonth: 1\nHour: 8\nMin: 0\n"
    "Event: standup\nHour 8\nDay-of: week Mon-Fri\n";

const char* const two_explained =
    "backup: at 08:00 every day in February\n"
    "backup: warning: runs without a shell: write /bin/sh -c \"...\" to use one\n"
    "standup: every minute from 08:00 to 08:59, Monday to Friday\n"
    "standup: warning: nothing will run\n";

TEST(ExplainTest, CheckSaysEveryEventBackWithoutStopping) {
    agent_home home;
    skedo_result checked = run_skedo(home, {"check", "--explain"}, two_events);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, two_explained);
    // Without a terminal and unasked, check prints only notices, as before.
    EXPECT_EQ(run_skedo(home, {"check"}, two_events).out, "");
    // A notice is still a notice: its line, then the event it belongs to.
    skedo_result noticed =
        run_skedo(home, {"check", "--explain"}, "Event: a\nAction-spec: /bin/true\nHour: 25\n");
    EXPECT_EQ(noticed.status, 1);
    EXPECT_EQ(noticed.out,
              "db_read(), line 3: hour 25 out of range 0 to 23.\n"
              "a: never: no hour in its hour set comes in a calendar\n");
}

// A script sees the warnings too: on standard error, with or without
// --explain, while standard output stays as it was.
TEST(ExplainTest, WarningsGoToStandardErrorWithoutATerminal) {
    agent_home home;
    const std::string input =
        "Event: pipe\nAction-spec: \"/bin/echo a | tr a b\"\nHour: 8\nMin: 0\n"
        "Event: gone\nAction-spec: /bin/true\nYear: 1990-1991\nHour: 8\nMin: 0\n"
        "Event: fine\nAction-spec: /bin/true\nHour: 8\nMin: 0\n";
    const std::string warnings =
        "skedo: pipe: warning: runs without a shell: write /bin/sh -c \"...\" to use one\n"
        "skedo: gone: warning: nothing will run: its last minute has passed\n";
    skedo_result plain = run_skedo(home, {"check"}, input);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, warnings);
    skedo_result explained = run_skedo(home, {"check", "--explain"}, input);
    EXPECT_EQ(explained.out,
              "pipe: at 08:00 every day\n"
              "pipe: warning: runs without a shell: write /bin/sh -c \"...\" to use one\n"
              "gone: at 08:00 every day in the years 1990 and 1991\n"
              "gone: warning: nothing will run: its last minute has passed\n"
              "fine: at 08:00 every day\n");
    EXPECT_EQ(explained.err, warnings);
}

// A pattern no date matches is told so, not as one whose time has passed.
TEST(ExplainTest, APatternNoDateMatchesIsWarnedOf) {
    agent_home home;
    const struct {
        const char* rows;
        const char* warning;
    } cases[] = {
        {"Month: Feb\nDay-of: month 30 31", "nothing will run: no date matches its pattern"},
        {"Year: 2027\nMonth: Feb\nDay-of: month 29", "nothing will run: no date matches its pattern"},
        {"Year: 1996\nMonth: Feb\nDay-of: month 29", "nothing will run: its last minute has passed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const skedo_result r =
            run_skedo(home, {"check"},
                      std::string("Event: e\nAction-spec: /bin/true\n") + c.rows + "\nHour: 8\nMin: 0\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, std::string("skedo: e: warning: ") + c.warning + "\n");
    }
}

class ExplainAgentTest : public skedo_agent_test {};

TEST_F(ExplainAgentTest, AddModifyAndShowSayTheEventBack) {
    skedo_result added = skedo({"add", "--explain"}, two_events);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, two_explained);
    skedo_result modified = skedo({"modify", "--explain", "standup"},
                                  "Event: standup\nAction-spec: /bin/true\nHour: 9\nMin: 30\n");
    EXPECT_EQ(modified.out, "standup: at 09:30 every day\n");
    // show keeps the file's own form; the words follow as comments, so the
    // output still reads back.
    skedo_result shown = skedo({"show", "--explain", "standup"});
    EXPECT_EQ(
        shown.out,
        "Event: \"standup\"\nPriority: 0 0\nAction-type: Run\nAction-spec: \"/bin/true\"\nHour: 9\nMin: 30\n"
        "# standup: at 09:30 every day\n");
    EXPECT_EQ(skedo({"check"}, shown.out).status, 0);
    // The status of one event says it too, below its row.
    skedo_result status = skedo({"status", "standup"});
    EXPECT_EQ(status.out.substr(status.out.find("\nstandup: ")), "\nstandup: at 09:30 every day\n")
        << status.out;
}

}  // namespace
