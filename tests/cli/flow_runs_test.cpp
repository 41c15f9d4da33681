// The flow rows through the real agent on the test clock: a spread moves a
// run to the same minute in the agent as in `next --file`, across a restart;
// At rows run once at each start and once after each resume, and never on
// the clock's minutes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "cli/run_skedo.h"
#include "common/os2svc.h"
#include "event/flow_rows.h"
#include "protocol/message.h"
#include "support/raw_requests.h"

namespace {

class FlowRuns : public skedo_agent_test {
  protected:
    // A script that adds the minute it was due for to NAME.runs at each run.
    std::string counter(const std::string& name) {
        return script(name + ".sh", "echo \"$SKEDO_DUE\" >> \"$HOME/" + name + ".runs\"");
    }
    // An event due every minute, whose runs show that the agent has taken
    // its turn for a minute: what was due then has started too.
    void add_tick() {
        ASSERT_EQ(skedo({"add"}, "Event: tick\nAction-spec: \"" + counter("tick") + "\"\n").status, 0);
    }
    // Moves the clock and waits for the tick's run of the new minute.
    void after_tick(const std::function<void()>& move_clock) {
        const int before = runs_of("tick");
        move_clock();
        ASSERT_TRUE(wait_until([&] { return runs_of("tick") > before; })) << home.log();
    }
    int runs_of(const std::string& name) {
        const std::string text = read_text_file(home.root + "/" + name + ".runs");
        int count = 0;
        for (char c : text) count += c == '\n';
        return count;
    }
    // Waits until the agent has seen the end of every program it started, so
    // that a run still ending is not found running at the next turn.
    void wait_runs_ended() {
        auto count = [](const std::string& text, const std::string& part) {
            int n = 0;
            for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
            return n;
        };
        ASSERT_TRUE(wait_until([&] {
            const std::string log = home.log();
            return count(log, "Starting RUN of ") == count(log, "Program terminated");
        })) << home.log();
    }
    void restart() {
        agent.stop();
        ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    }
    static std::string day_minute(std::time_t t) {
        char text[32];
        std::tm parts{};
        gmtime_r(&t, &parts);
        std::strftime(text, sizeof text, "%a %Y-%m-%d %H:%M", &parts);
        return text;
    }
};

TEST_F(FlowRuns, ASpreadIsTheSameInTheAgentInNextAndAcrossARestart) {
    // An hour to come, at minute 0, and a name whose offset is not at either end.
    const std::time_t hour = (clock.now() / 3600 + 2) * 3600;
    std::string name;
    int offset = 0;
    for (char c = 'a'; c <= 'z' && (offset < 2 || offset > 27); ++c) {
        name = std::string("spread-") + c;
        offset = flow_spread_offset(svc_user_name(), name.c_str(), 30);
    }
    const std::string block = "Event: " + name + "\nAction-spec: \"" + counter("spread") +
                              "\"\nHour: " + std::to_string(hour / 3600 % 24) + "\nMin: 0\nSpread: 30\n";
    ASSERT_EQ(skedo({"add"}, block).status, 0);
    const std::string from = "@" + std::to_string(clock.now());
    const std::string expected = day_minute(hour + 60 * offset) + "\n";
    EXPECT_EQ(skedo({"next", "--count=1", "--from", from, name}).out, expected);
    EXPECT_EQ(skedo({"next", "--count=1", "--from", from, "--file", "-"}, block).out, expected);
    restart();
    EXPECT_EQ(skedo({"next", "--count=1", "--from", from, name}).out, expected);
    // Not at the pattern's minute, but at the moved one.
    add_tick();
    after_tick([&] { clock.set(hour + 1); });
    EXPECT_EQ(runs_of("spread"), 0);
    clock.set(hour + 60 * offset - 1);
    ASSERT_TRUE(wait_until([&] { return runs_of("spread") == 1; })) << home.log();
    char due[32];
    const std::time_t moved = hour + 60 * offset;
    std::strftime(due, sizeof due, "%Y-%m-%dT%H:%M:00+00:00\n", gmtime(&moved));
    EXPECT_EQ(read_text_file(home.root + "/spread.runs"), due);
}

// A spread never passes the deadline: with a deadline of 1 minute the run
// moves at most a minute.
TEST_F(FlowRuns, ASpreadStaysWithinTheDeadline) {
    const std::time_t hour = (clock.now() / 3600 + 2) * 3600;
    const std::string block =
        "Event: e\nHour: " + std::to_string(hour / 3600 % 24) + "\nMin: 0\nDeadline: 1\nSpread: 1440\n";
    const std::string got =
        skedo({"next", "--count=1", "--from", "@" + std::to_string(clock.now()), "--file", "-"}, block).out;
    EXPECT_TRUE(got == day_minute(hour) + "\n" || got == day_minute(hour + 60) + "\n") << got;
}

// Random-delay: 3 delays each occurrence by 0, 1 or 2 whole minutes, as
// skedo.db(5) and the plain words say: forty draws reach 2 (all but surely)
// and never 3.
TEST_F(FlowRuns, ARandomDelayIsZeroToOneLessThanItsMinutes) {
    const std::time_t hour = (clock.now() / 3600 + 2) * 3600;
    std::string events;
    for (int i = 0; i < 40; ++i)
        events += "Event: d" + std::to_string(i) +
                  "\nAction-spec: \"/bin/true\"\nHour: " + std::to_string(hour / 3600 % 24) +
                  "\nMin: 0\nRandom-delay: 3\n";
    ASSERT_EQ(skedo({"add"}, events).status, 0);
    skedo_result status = skedo({"status", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    int most = -1;
    for (const auto& e : nlohmann::json::parse(status.out)) {
        const long long delay = e["next"].get<long long>() - hour;
        EXPECT_TRUE(delay == 0 || delay == 60 || delay == 120) << e.dump();
        most = std::max(most, int(delay / 60));
    }
    EXPECT_EQ(most, 2);
}

TEST_F(FlowRuns, AtStartRunsOnceAtEachStartAndNeverByTheClock) {
    ASSERT_EQ(skedo({"add"}, "Event: boot\nAction-spec: \"" + counter("boot") + "\"\nAt: start\n").status, 0);
    EXPECT_EQ(skedo({"next", "boot"}).out, "never\n");
    clock.pass(120);
    restart();
    ASSERT_TRUE(wait_until([&] { return runs_of("boot") == 1; })) << home.log();
    clock.pass(180);
    restart();
    ASSERT_TRUE(wait_until([&] { return runs_of("boot") == 2; })) << home.log();
    add_tick();
    after_tick([&] { clock.pass(180); });
    EXPECT_EQ(runs_of("boot"), 2);
    EXPECT_NE(skedo({"show", "boot"}).out.find("At: start\n"), std::string::npos);
}

// A delay moves the pattern's minutes only: the run at start comes at once,
// as its words say.
TEST_F(FlowRuns, AtStartIsNeverDelayed) {
    const std::string block = "Event: boot\nAction-spec: \"" + counter("boot") +
                              "\"\nAt: start\nSpread: 1440\nRandom-delay: 1440\n";
    ASSERT_EQ(skedo({"add"}, block).status, 0);
    EXPECT_NE(skedo({"check", "--explain"}, block).out.find("never delayed"), std::string::npos);
    restart();
    ASSERT_TRUE(wait_until([&] { return runs_of("boot") == 1; })) << home.log();
}

// One run after each resume, however many minutes the sleep went over; an
// event that also has times runs at them as before.
TEST_F(FlowRuns, AtResumeRunsOnceAfterEachResume) {
    ASSERT_EQ(skedo({"add"}, "Event: woke\nAction-spec: \"" + counter("woke") + "\"\nAt: resume\n").status,
              0);
    add_tick();
    after_tick([&] { clock.pass(120); });
    EXPECT_EQ(runs_of("woke"), 0);
    clock.suspend(3600);
    ASSERT_TRUE(wait_until([&] { return runs_of("woke") == 1; })) << home.log();
    EXPECT_NE(home.log().find("Resumed after 3600 s asleep"), std::string::npos) << home.log();
    wait_runs_ended();
    clock.pass(120);
    clock.suspend(600);
    ASSERT_TRUE(wait_until([&] { return runs_of("woke") == 2; })) << home.log();
    after_tick([&] { clock.pass(120); });
    EXPECT_EQ(runs_of("woke"), 2);
}

// A program that notes its start and end in the home's order file and runs
// until the test releases it.
class GroupRuns : public FlowRuns {
  protected:
    std::string held() {
        return script("held.sh",
                      "echo \"start $SKEDO_EVENT\" >> \"$HOME/order\"\n"
                      "while [ ! -e \"$HOME/release-$SKEDO_EVENT\" ]; do sleep 0.05; done\n"
                      "echo \"end $SKEDO_EVENT\" >> \"$HOME/order\"");
    }
    void release(const std::string& name) { write_text_file(home.root + "/release-" + name, ""); }
    std::string order() { return read_text_file(home.root + "/order"); }
    bool order_has(const std::string& line) { return order().find(line + "\n") != std::string::npos; }
    void restart_with_jobs() {
        agent.stop();
        ASSERT_TRUE(agent.start({"/JOBS=4"}, {clock.env()})) << agent.stderr_text();
    }
    // backup and scrub, of group disk, due in the same minute two minutes on,
    // with slots to spare; the clock moved to `minute` and backup started.
    void start_two_members(std::time_t* minute) {
        restart_with_jobs();
        *minute = (clock.now() / 60 + 2) * 60;
        const std::string when = "Hour: " + std::to_string(*minute / 3600 % 24) +
                                 "\nMin: " + std::to_string(*minute / 60 % 60) + "\nGroup: disk\n";
        for (const char* name : {"backup", "scrub"})
            ASSERT_EQ(
                skedo({"add"}, std::string("Event: ") + name + "\nAction-spec: \"" + held() + "\"\n" + when)
                    .status,
                0);
        clock.set(*minute);
        ASSERT_TRUE(wait_until([&] { return order_has("start backup"); })) << home.log();
    }
};

// Two members due in one minute run one after the other, though slots are
// free, and neither is skipped; status tells why the second waits, and a run
// by hand waits for the group too.
TEST_F(GroupRuns, MembersOfAGroupRunOneAfterTheOther) {
    std::time_t minute = 0;
    ASSERT_NO_FATAL_FAILURE(start_two_members(&minute));
    char hour_minute[8];
    std::strftime(hour_minute, sizeof hour_minute, "%H:%M", gmtime(&minute));
    const std::string status = skedo({"status", "scrub"}).out;
    EXPECT_NE(status.find(std::string("queued: group disk busy (backup since ") + hour_minute + ")"),
              std::string::npos)
        << status;
    EXPECT_FALSE(order_has("start scrub"));
    release("backup");
    ASSERT_TRUE(wait_until([&] { return order_has("start scrub"); })) << home.log();
    EXPECT_EQ(order(), "start backup\nend backup\nstart scrub\n");
    // By hand, backup waits for scrub.
    std::remove((home.root + "/release-backup").c_str());
    ASSERT_EQ(skedo({"run", "backup"}).status, 0);
    add_tick();
    after_tick([&] { clock.pass(60); });
    EXPECT_EQ(order(), "start backup\nend backup\nstart scrub\n");
    release("scrub");
    release("backup");
    ASSERT_TRUE(wait_until([&] { return order().rfind("end backup") > order().find("end scrub"); }))
        << order();
    EXPECT_EQ(order(), "start backup\nend backup\nstart scrub\nend scrub\nstart backup\nend backup\n");
    EXPECT_EQ(home.log().find("Skipped"), std::string::npos) << home.log();
}

// Changes refused (a new name that is taken; a database no one may write,
// which takes a delete, a disable and a modify back) leave the event where it
// was: a member waiting for its group still runs once the group is free.
TEST_F(GroupRuns, RefusedChangesKeepTheWaitingRun) {
    std::time_t minute = 0;
    ASSERT_NO_FATAL_FAILURE(start_two_members(&minute));
    EXPECT_EQ(raw::ask(home, raw::modify("scrub", "BACKUP")), std::string("error 0: ") + TEXT_DUPLICATE_NAME);
    const std::string database = home.skedo_dir() + "/skedo.db";
    ASSERT_EQ(chmod(database.c_str(), 0444), 0);
    EXPECT_NE(skedo({"delete", "scrub"}).status, 0);
    EXPECT_NE(skedo({"disable", "scrub"}).status, 0);
    EXPECT_NE(raw::ask(home, raw::modify("scrub", "scrub")), "OK");
    ASSERT_EQ(chmod(database.c_str(), 0600), 0);
    release("backup");
    EXPECT_TRUE(wait_until([&] { return order_has("start scrub"); })) << home.log();
    release("scrub");
}

// A follower made due by its leader's end, waiting for its group, still runs
// when a delete of the leader is taken back and when the leader is renamed
// (its After row takes the new name).
TEST_F(GroupRuns, AFollowerWaitingForItsGroupRunsThroughChangesToItsLeader) {
    restart_with_jobs();
    const std::time_t minute = (clock.now() / 60 + 2) * 60;
    const std::string group = "Group: disk\n";
    const std::string when =
        "Hour: " + std::to_string(minute / 3600 % 24) + "\nMin: " + std::to_string(minute / 60 % 60) + "\n";
    ASSERT_EQ(skedo({"add"}, "Event: backup\nAction-spec: \"" + held() + "\"\n" + when + group).status, 0);
    ASSERT_EQ(skedo({"add"}, "Event: lead\nAction-spec: /bin/true\nHour: 3\nMin: 15\n").status, 0);
    ASSERT_EQ(skedo({"add"}, "Event: f\nAction-spec: \"" + held() + "\"\nAfter: lead\n" + group).status, 0);
    clock.set(minute);
    ASSERT_TRUE(wait_until([&] { return order_has("start backup"); })) << home.log();
    ASSERT_EQ(skedo({"run", "--wait", "lead"}).status, 0);
    // A delete of the leader taken back puts the follower back as it was.
    const std::string database = home.skedo_dir() + "/skedo.db";
    ASSERT_EQ(chmod(database.c_str(), 0444), 0);
    EXPECT_NE(skedo({"delete", "lead"}).status, 0);
    ASSERT_EQ(chmod(database.c_str(), 0600), 0);
    EXPECT_EQ(raw::ask(home, raw::modify("lead", "lead2")), "OK");
    EXPECT_EQ(skedo({"show", "f"}).out.find("After: lead\n"), std::string::npos);
    release("backup");
    EXPECT_TRUE(wait_until([&] { return order_has("start f"); })) << home.log();
    release("f");
}

}  // namespace
