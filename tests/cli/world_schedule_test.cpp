// The schedule of an event's own world with the real agent, on the test
// builds' clock: an event of New York's wall clock in an agent on UTC across
// that zone's change of clock, and skipped days and a pause, each occurrence
// they leave out a skipped row with its reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "common/timeconv.h"
#include "support/test_clock.h"

namespace {

class WorldSchedule : public ::testing::Test {
  protected:
    agent_home home;
    agent_process agent{home};
    test_clock clock{home};

    // The agent starts on the test clock at `when`, so that what is added
    // next is scheduled from then.
    void start_at(std::time_t when) {
        clock.set(when);
        ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    }
    skedo_result skedo(const std::vector<std::string>& arguments, const std::string& input = "") {
        return run_skedo(home, arguments, input);
    }
    // The results and due times of the event's runs, oldest first.
    std::vector<std::pair<std::string, long long>> runs(const std::string& name) {
        const skedo_result r = skedo({"history", "--json", "-n", "20", name});
        std::vector<std::pair<std::string, long long>> found;
        const std::regex row("\"due\": ?([0-9]+)[^}]*\"result\": ?\"([a-z]+)\"");
        for (auto at = std::sregex_iterator(r.out.begin(), r.out.end(), row); at != std::sregex_iterator();
             ++at)
            found.insert(found.begin(), {(*at)[2].str(), std::stoll((*at)[1].str())});
        return found;
    }
    // Sets the agent's clock two seconds before `due` and waits for the
    // event's row of that minute.
    bool reach(const std::string& name, std::time_t due, std::size_t rows) {
        clock.set(due - 2);
        return wait_until([&] {
            const auto r = runs(name);
            return r.size() >= rows && r.back().first != "running";
        });
    }
};

TEST_F(WorldSchedule, AnEventOfNewYorkFollowsItsChangeOfClockInAnAgentOnUtc) {
    start_at(utc(2027, 3, 13, 12, 0));
    const skedo_result added =
        skedo({"add"}, "Event: ny\nAction-spec: /bin/true\nHour: 9\nMin: 0\nZone: America/New_York\n");
    ASSERT_EQ(added.status, 0) << added.err;
    const skedo_result next = skedo({"next", "-n", "2", "--from", "2027-03-13 12:00", "ny"});
    EXPECT_EQ(next.out,
              "Sat 2027-03-13 14:00\nSun 2027-03-14 13:00\n"
              "# the event's zone: America/New_York; times on the agent's clock\n")
        << next.err;
    // 09:00 EST is 14:00 UTC; after the change, 09:00 EDT is 13:00 UTC.
    ASSERT_TRUE(reach("ny", utc(2027, 3, 13, 14, 0), 1)) << home.log();
    ASSERT_TRUE(reach("ny", utc(2027, 3, 14, 13, 0), 2)) << home.log();
    const auto r = runs("ny");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(std::string("ok"), (long long)utc(2027, 3, 13, 14, 0)));
    EXPECT_EQ(r[1], std::make_pair(std::string("ok"), (long long)utc(2027, 3, 14, 13, 0)));
}

TEST_F(WorldSchedule, SkippedDaysAndAPauseAreSkippedRowsWithTheirReason) {
    start_at(utc(2027, 3, 1, 0, 0));
    ASSERT_EQ(skedo({"add"},
                    "Event: daily\nAction-spec: /bin/true\nHour: 8\nMin: 0\nSkip: 2027-03-02\n"
                    "Paused-until: 2027-03-03 12:00\n")
                  .status,
              0);
    for (int day = 1; day <= 4; ++day)
        ASSERT_TRUE(reach("daily", utc(2027, 3, day, 8, 0), std::size_t(day))) << home.log();
    const auto r = runs("daily");
    ASSERT_EQ(r.size(), 4u);
    const char* results[] = {"skipped", "skipped", "skipped", "ok"};  // paused until the 3rd at noon
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[std::size_t(i)].first, results[i]) << i;
        EXPECT_EQ(r[std::size_t(i)].second, (long long)utc(2027, 3, i + 1, 8, 0)) << i;
    }
    const std::string log = home.log();
    EXPECT_NE(log.find("Skipped \"daily\", due 01-Mar-2027 08:00: paused until 2027-03-03 12:00"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Skipped \"daily\", due 02-Mar-2027 08:00: a skipped day"), std::string::npos);
    // The reason is the skipped row's output.
    const skedo_result output = skedo({"log", "daily"});
    EXPECT_EQ(output.status, 0) << output.err;
    // resume ends the pause: nothing is left out from now on.
    ASSERT_EQ(skedo({"resume", "daily"}).status, 0);
    EXPECT_EQ(skedo({"show", "daily"}).out.find("Paused-until"), std::string::npos);
}

TEST_F(WorldSchedule, ARetrySucceedsOnItsSecondTryAndOneGivesUp) {
    start_at(utc(2027, 3, 1, 7, 0));
    const std::string count = home.root + "/tries";
    const std::string flaky = home.root + "/flaky.sh";
    // Fails the first time, then succeeds.
    write_text_file(flaky,
                    "#!/bin/sh\nif [ -e " + count + " ]; then exit 0; fi\ntouch " + count + "\nexit 3\n");
    chmod(flaky.c_str(), 0755);
    ASSERT_EQ(
        skedo({"add"}, "Event: flaky\nAction-spec: " + flaky + "\nHour: 8\nMin: 0\nRetry: 3 1\n").status, 0);
    ASSERT_EQ(skedo({"add"}, "Event: broken\nAction-spec: /bin/false\nHour: 8\nMin: 0\nRetry: 2 1\n").status,
              0);
    ASSERT_TRUE(reach("flaky", utc(2027, 3, 1, 8, 0), 1)) << home.log();
    ASSERT_TRUE(
        wait_until([&] { return runs("broken").size() == 1 && runs("broken")[0].first != "running"; }));
    for (int minute = 1; minute <= 3; ++minute) {
        clock.set(utc(2027, 3, 1, 8, minute) + 1);
        ASSERT_TRUE(wait_until([&] {
            const auto r = runs("broken");
            return r.size() == std::size_t(std::min(minute, 2) + 1) && r.back().first != "running";
        })) << home.log();
    }
    const auto ok = runs("flaky");
    ASSERT_EQ(ok.size(), 2u) << home.log();
    EXPECT_EQ(ok[0].first, "status");
    EXPECT_EQ(ok[1].first, "ok");
    const auto gave_up = runs("broken");
    ASSERT_EQ(gave_up.size(), 3u) << home.log();
    for (const auto& run : gave_up) EXPECT_EQ(run.first, "status");
    const std::string log = home.log();
    EXPECT_NE(log.find("Retry 1 of 3 of \"flaky\" in 1 min"), std::string::npos) << log;
    EXPECT_EQ(log.find("Retry 2 of 3 of \"flaky\""), std::string::npos);
    EXPECT_NE(log.find("Retry 2 of 2 of \"broken\" in 1 min"), std::string::npos);
    EXPECT_EQ(log.find("Retry 3 of 2"), std::string::npos);
    // Each retry's row says its try, the scheduled run's says nothing.
    const std::string listing = skedo({"history", "broken"}).out;
    const std::regex tries("try ([0-9]+) of ([0-9]+)");
    std::vector<std::string> said;
    for (auto at = std::sregex_iterator(listing.begin(), listing.end(), tries); at != std::sregex_iterator();
         ++at)
        said.push_back(at->str());
    EXPECT_EQ(said, (std::vector<std::string>{"try 3 of 3", "try 2 of 3"})) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3) << listing;
    const std::string json_rows = skedo({"history", "--json", "flaky"}).out;
    EXPECT_NE(json_rows.find("\"try\": 2"), std::string::npos) << json_rows;
    EXPECT_EQ(json_rows.find("\"try\": 1"), std::string::npos) << json_rows;
}

// Planned tries live in the agent's memory: a restarted agent finds them
// again from the history (before, a kill or a stop lost them in silence).
TEST_F(WorldSchedule, PlannedRetriesSurviveAKillAndAStop) {
    start_at(utc(2027, 3, 1, 7, 0));
    ASSERT_EQ(skedo({"add"}, "Event: r\nAction-spec: /bin/false\nHour: 8\nMin: 0\nRetry: 2 1\n").status, 0);
    ASSERT_EQ(skedo({"add"}, "Event: h\nAction-spec: /bin/false\nHour: 8\nMin: 0 30\nRetry: 1 20\n").status,
              0);
    ASSERT_TRUE(reach("r", utc(2027, 3, 1, 8, 0), 1)) << home.log();
    ASSERT_TRUE(wait_until([&] {
        return home.log().find("Retry 1 of 2 of \"r\" in 1 min") != std::string::npos &&
               home.log().find("Retry 1 of 1 of \"h\" in 20 min") != std::string::npos;
    })) << home.log();
    agent.kill();
    ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    // Once a request is answered, the agent's loop (and its watch of the
    // test clock) runs.
    ASSERT_EQ(runs("r").size(), 1u);
    EXPECT_NE(home.log().find("Retry 1 of 2 of \"r\" planned before the restart, in 1 min"),
              std::string::npos)
        << home.log();
    // status shows the planned try under the event's next run, --json as "retry".
    const std::string status = skedo({"status", "r"}).out;
    EXPECT_NE(status.find("\n      retry 1 of 2 at Mon 2027-03-01 08:01\n"), std::string::npos) << status;
    const skedo_result status_json = skedo({"status", "--json", "r", "h"});
    EXPECT_NE(status_json.out.find("\"retry\": {\n      \"at\": " + std::to_string(utc(2027, 3, 1, 8, 1))),
              std::string::npos)
        << status_json.out;
    EXPECT_NE(status_json.out.find("\"tries\": 3"), std::string::npos) << status_json.out;
    ASSERT_TRUE(reach("r", utc(2027, 3, 1, 8, 1) + 2, 2)) << home.log();
    ASSERT_TRUE(wait_until([&] { return home.log().find("Retry 2 of 2 of \"r\"") != std::string::npos; }));
    // Stopped past the minute of the last try and of h's next occurrence:
    // r's last try runs at the start, h's try is not made, and the log says why.
    agent.stop();
    clock.set(utc(2027, 3, 1, 8, 40));
    ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    ASSERT_TRUE(wait_until([&] {
        const auto r = runs("r");
        return r.size() == 3 && r.back().first != "running";
    })) << home.log();
    EXPECT_NE(home.log().find("No retry 1 of 1 of \"h\" after the restart: its next occurrence came first"),
              std::string::npos)
        << home.log();
    // h's 08:30 passed while no agent ran: one missed row, no try.
    const std::vector<std::pair<std::string, long long>> h_runs = runs("h");
    ASSERT_EQ(h_runs.size(), 2u);
    EXPECT_EQ(h_runs.back(), (std::pair<std::string, long long>{"missed", utc(2027, 3, 1, 8, 30)}));
    const std::string listing = skedo({"history", "r"}).out;
    EXPECT_NE(listing.find("try 3 of 3"), std::string::npos) << listing;
}

TEST_F(WorldSchedule, AStopEndsTheRetriesAlsoOneNotYetRunning) {
    start_at(utc(2027, 3, 1, 7, 0));
    ASSERT_EQ(skedo({"add"}, "Event: broken\nAction-spec: /bin/false\nHour: 8\nMin: 0\nRetry: 3 1\n").status,
              0);
    ASSERT_EQ(skedo({"add"}, "Event: later\nAction-spec: /bin/true\nHour: 8\nMin: 2\n").status, 0);
    ASSERT_TRUE(reach("broken", utc(2027, 3, 1, 8, 0), 1)) << home.log();
    ASSERT_TRUE(
        wait_until([&] { return home.log().find("Retry 1 of 3 of \"broken\"") != std::string::npos; }));
    // Nothing runs, yet the planned try is ended.
    const skedo_result stop = skedo({"stop", "broken"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_NE(home.log().find("Retries of \"broken\" ended by a stop"), std::string::npos) << home.log();
    // The try's minute passes: only the later event runs.
    ASSERT_TRUE(reach("later", utc(2027, 3, 1, 8, 2), 1)) << home.log();
    EXPECT_EQ(runs("broken").size(), 1u) << home.log();
    // With nothing planned and nothing running, a stop is the error it was.
    EXPECT_NE(skedo({"stop", "broken"}).status, 0);
}

TEST_F(WorldSchedule, ARewriteDropsDaysAndMinutesToSkipThatHaveGoneBy) {
    start_at(utc(2027, 3, 1, 7, 0));
    const std::string path = home.skedo_dir() + "/skedo.db";
    ASSERT_EQ(skedo({"add"},
                    "Event: a\nAction-spec: /bin/true\nHour: 9\nMin: 0\n"
                    "Skip: 2027-02-20 2027-03-01 2027-03-05\n"
                    "Skip-once: 2027-03-01 06:30\nSkip-once: 2027-03-01 08:00\n")
                  .status,
              0);
    // Yesterday's day and the minute of 06:30 are gone; today and 08:00 stay.
    const std::string before = read_text_file(path);
    EXPECT_NE(before.find("Skip: 2027-03-01 2027-03-05\nSkip-once: 2027-03-01 08:00\n"), std::string::npos)
        << before;
    EXPECT_EQ(before.find("2027-02-20"), std::string::npos) << before;
    EXPECT_EQ(before.find("06:30"), std::string::npos) << before;
    // Once 08:00 has passed, the next rewrite leaves out its row and nothing else.
    clock.set(utc(2027, 3, 1, 8, 1));
    ASSERT_EQ(skedo({"add"}, "Event: b\nAction-spec: /bin/true\nHour: 9\nMin: 0\n").status, 0);
    const std::string after = read_text_file(path);
    std::string expected = before;
    expected.erase(expected.find("Skip-once: 2027-03-01 08:00\n"),
                   std::strlen("Skip-once: 2027-03-01 08:00\n"));
    EXPECT_EQ(after.substr(0, expected.size()), expected);
    EXPECT_NE(after.find("Event: \"b\"", expected.size()), std::string::npos) << after;
}

}  // namespace
