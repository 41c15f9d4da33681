// An event's own world from the command line, with the real agent: the rows
// through add and show, skip, skip --next, pause and resume, their mistakes,
// and the run times that next prints for a zone of the event's own and for
// skipped days.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_skedo.h"

namespace {

class WorldCommandsTest : public skedo_agent_test {
  protected:
    std::string show(const std::string& name) {
        const skedo_result r = skedo({"show", name});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(WorldCommandsTest, RowsGoThroughAddAndShowAsWritten) {
    const std::string rows =
        "Directory: \"~/src\"\n"
        "Environment: \"LANG=C\"\n"
        "Environment: \"-MAKEFLAGS\"\n"
        "Retry: 2 10\n"
        "Zone: \"America/New_York\"\n"
        "Notify: always\n";
    add("w", "/bin/true", rows);
    const std::string block = show("w");
    EXPECT_NE(block.find("Min: 15\n" + rows), std::string::npos) << block;
    const skedo_result next = skedo({"next", "w", "-n", "1"});
    EXPECT_NE(next.out.find("\n# the event's zone: America/New_York; times on the agent's clock\n"),
              std::string::npos)
        << next.out;
    // A mistake in a row is a notice with its line, and nothing is sent.
    const skedo_result bad = skedo({"add"}, "Event: x\nAction-spec: y\nRetry: 0 5\nZone: Mars/Base\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("line 3: invalid retry \"0 5\""), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("line 4: unknown zone \"Mars/Base\""), std::string::npos) << bad.err;
    EXPECT_EQ(skedo({"show", "x"}).status, 1);
}

TEST_F(WorldCommandsTest, SkipPauseAndResumeChangeOnlyTheirRows) {
    add("w", "/bin/true", "Timeout: 5\n");
    const std::string before = show("w");
    ASSERT_EQ(skedo({"skip", "w", "2031-12-25", "2031-12-24"}).status, 0);
    ASSERT_EQ(skedo({"skip", "W", "2031-12-24"}).status, 0);
    ASSERT_EQ(skedo({"pause", "w", "--until", "2031-02-01 08:00"}).status, 0);
    EXPECT_EQ(show("w"), before + "Skip: 2031-12-24 2031-12-25\nPaused-until: 2031-02-01 08:00\n");
    // Paused until 08:00 on 1 February, its next run is on the 2nd at 03:15.
    const skedo_result next = skedo({"next", "w", "-n", "1"});
    EXPECT_EQ(next.out, "Sun 2031-02-02 03:15\n") << next.err;
    ASSERT_EQ(skedo({"resume", "w"}).status, 0);
    EXPECT_EQ(show("w"), before + "Skip: 2031-12-24 2031-12-25\n");

    struct usage_case {
        std::vector<std::string> arguments;
        int status;
        const char* error;
    };
    const usage_case mistakes[] = {
        {{"skip", "w", "2031-02-30"}, 2, "DATE \"2031-02-30\" is no date YYYY-MM-DD"},
        {{"skip", "w"}, 2, "skip needs a DATE (YYYY-MM-DD) or --next"},
        {{"skip", "--next", "w", "2031-01-01"}, 2, "--next takes no DATE"},
        {{"pause", "w"}, 2, "pause needs --until TIME"},
        {{"pause", "w", "--until", "someday"}, 2, "TIME \"someday\" is none of now, today"},
        {{"skip", "nothing", "2031-01-01"}, 1, ""},
        {{"resume", "nothing"}, 1, ""},
    };
    for (const usage_case& m : mistakes) {
        const skedo_result r = skedo(m.arguments);
        EXPECT_EQ(r.status, m.status) << m.arguments[0] << " " << r.err;
        EXPECT_NE(r.err.find(m.error), std::string::npos) << r.err;
    }
    EXPECT_EQ(show("w"), before + "Skip: 2031-12-24 2031-12-25\n");
}

// pause and skip read times as next --from does, on the event's own clock:
// at 14:20 UTC on Wednesday 10 March 2027, two hours on is 01:20 on Thursday
// in Tokyo.
TEST_F(WorldCommandsTest, PauseAndSkipTakeTimesAsPeopleWriteThem) {
    clock.set(1804688430);  // Wed 2027-03-10 14:20:30 UTC
    add("w", "/bin/true");
    add("t", "/bin/true", "Zone: \"Asia/Tokyo\"\n");
    auto run = [&](const std::vector<std::string>& arguments) {
        const skedo_result r = run_skedo(home, arguments, "", {clock.env()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    };
    run({"pause", "w", "--until", "tomorrow 08:00"});
    run({"skip", "w", "fri", "+3d", "2027-04-01"});
    EXPECT_NE(show("w").find("Skip: 2027-03-12 2027-03-13 2027-04-01\nPaused-until: 2027-03-11 08:00\n"),
              std::string::npos)
        << show("w");
    run({"pause", "t", "--until", "+2h"});
    run({"skip", "t", "today"});
    EXPECT_NE(show("t").find("Skip: 2027-03-10\nPaused-until: 2027-03-11 01:20\n"), std::string::npos)
        << show("t");
    // The start of today has passed: such a pause is kept, and said to do nothing.
    const skedo_result today = run_skedo(home, {"pause", "w", "--until", "today"}, "", {clock.env()});
    EXPECT_EQ(today.status, 0);
    EXPECT_EQ(today.err,
              "skedo: w: warning: the pause ends at 2027-03-10 00:00, which has passed: it keeps no run from "
              "running\n");
}

TEST_F(WorldCommandsTest, SkipNextLeavesOutOnlyTheNextOccurrence) {
    add("w", "/bin/true");
    const skedo_result two = skedo({"next", "w", "-n", "2"});
    ASSERT_EQ(two.status, 0) << two.err;
    const std::string first = two.out.substr(0, two.out.find('\n'));
    const std::string second = two.out.substr(first.size() + 1);
    const skedo_result skipped = skedo({"skip", "--next", "w"});
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_EQ(skipped.out, "\"w\" skips its run of " + first + "\n");
    EXPECT_EQ(skedo({"next", "w", "-n", "1"}).out, second);
    // "Www YYYY-MM-DD HH:MM" of the skipped run is its Skip-once row.
    EXPECT_NE(show("w").find("Skip-once: " + first.substr(4) + "\n"), std::string::npos);
}

TEST(WorldNextFile, AZoneOfItsOwnAndSkippedDaysInTheRunTimes) {
    agent_home home;
    struct next_case {
        const char* rows;
        const char* expected;
    };
    // 09:00 in New York on an agent on UTC, across the change of 14 March
    // 2027; then days skipped on the event's own clock.
    const next_case cases[] = {
        {"Zone: America/New_York\n",
         "Sat 2027-03-13 14:00\nSun 2027-03-14 13:00\nMon 2027-03-15 13:00\n"
         "# the event's zone: America/New_York; times on the standard clock\n"},
        {"Zone: \"EST5EDT,M3.2.0,M11.1.0\"\n",
         "Sat 2027-03-13 14:00\nSun 2027-03-14 13:00\nMon 2027-03-15 13:00\n"
         "# the event's zone: EST5EDT,M3.2.0,M11.1.0; times on the standard clock\n"},
        {"Skip: 2027-03-14\n", "Sat 2027-03-13 09:00\nMon 2027-03-15 09:00\nTue 2027-03-16 09:00\n"},
        {"Zone: Asia/Tokyo\nSkip: 2027-03-14\n",
         "Sat 2027-03-13 00:00\nMon 2027-03-15 00:00\nTue 2027-03-16 00:00\n"
         "# the event's zone: Asia/Tokyo; times on the standard clock\n"},
        {"Skip-once: 2027-03-13 09:00\nPaused-until: 2027-03-15 00:00\n",
         "Mon 2027-03-15 09:00\nTue 2027-03-16 09:00\nWed 2027-03-17 09:00\n"},
    };
    for (const next_case& c : cases) {
        const std::string file = home.root + "/e.db";
        write_text_file(file, std::string("Event: e\nHour: 9\nMin: 0\n") + c.rows);
        const skedo_result r =
            run_skedo(home, {"next", "--file", file, "--from", "2027-03-12 23:00", "-n", "3"});
        EXPECT_EQ(r.out, c.expected) << c.rows << r.err;
    }
}

}  // namespace
