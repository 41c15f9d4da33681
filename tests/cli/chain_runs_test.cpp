// After and Only-if through the real agent on the test clock: a follower
// starts within a second of the run it follows, by hand or not, and is
// skipped after the other result; Only-if runs inside its window and is
// skipped outside it; a cycle is refused; a rename of the first event
// renames the rows, a delete disables the followers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/run_skedo.h"

namespace {

using nlohmann::json;

class ChainRuns : public skedo_agent_test {
  protected:
    // A program that appends its name to the home's order file and exits
    // with the status in the file NAME.exit (0 without one).
    std::string noting() {
        return script("noting.sh",
                      "echo \"$SKEDO_EVENT\" >> \"$HOME/order\"\n"
                      "exit \"$(cat \"$HOME/$SKEDO_EVENT.exit\" 2>/dev/null || echo 0)\"");
    }
    void add_event(const std::string& name, const std::string& rows) {
        const skedo_result r =
            skedo({"add"}, "Event: " + name + "\nAction-spec: \"" + noting() + "\"\n" + rows);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string order() { return read_text_file(home.root + "/order"); }
    json newest(const std::string& name) {
        const json runs = json::parse(skedo({"history", "--json", "-n", "1", name}).out);
        return runs.empty() ? json::object() : runs[0];
    }
};

TEST_F(ChainRuns, AFollowerRunsWithinASecondOfAnOkAndIsSkippedAfterAFailure) {
    add_event("fetch", "");
    add_event("report", "After: fetch\n");
    add_event("alarm", "After: fetch failed\n");
    ASSERT_EQ(skedo({"run", "--wait", "fetch"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return newest("report").value("result", "") == "ok"; })) << home.log();
    EXPECT_LE(newest("report")["start"].get<int64_t>() - newest("fetch")["end"].get<int64_t>(), 1);
    EXPECT_EQ(newest("alarm")["result"], "skipped");
    EXPECT_EQ(order(), "fetch\nreport\n");
    write_text_file(home.root + "/fetch.exit", "3\n");
    EXPECT_EQ(skedo({"run", "--wait", "fetch"}).status, 3);
    ASSERT_TRUE(wait_until([&] { return order() == "fetch\nreport\nfetch\nalarm\n"; })) << order();
    ASSERT_TRUE(wait_until([&] { return newest("report").value("result", "") == "skipped"; }));
    EXPECT_NE(home.log().find("Skipped \"report\""), std::string::npos) << home.log();
    EXPECT_NE(home.log().find(": fetch failed"), std::string::npos) << home.log();
}

// A follower has no time of its own: next and status say what it waits for
// where a time would stand; an event that never runs still says "never".
TEST_F(ChainRuns, NextAndStatusSayWhatAFollowerWaitsFor) {
    add_event("fetch", "Hour: 1\nMin: 0\n");
    add_event("past", "Year: 2020\nHour: 1\nMin: 0\n");
    const struct {
        const char* name;
        const char* rows;
        const char* words;
    } cases[] = {
        {"report", "After: fetch\n", "after fetch succeeds"},
        {"alarm", "After: fetch failed\n", "after fetch fails"},
        {"tidy", "After: fetch done\nHour: 3\nMin: 0\n", "after fetch ends"},
        {"past", nullptr, "never"},
    };
    for (const auto& c : cases)
        if (c.rows != nullptr) add_event(c.name, c.rows);
    const std::string table = skedo({"status"}).out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skedo({"next", "-n", "3", c.name}).out, std::string(c.words) + "\n");
        // The names' column is as wide as "report".
        std::string row = "\n" + std::string(c.name);
        row.resize(7, ' ');
        EXPECT_NE(table.find(row + "  " + c.words + " "), std::string::npos) << table;
    }
    EXPECT_EQ(
        skedo({"next", "--file", "-"}, "Event: x\nAction-spec: \"/bin/true\"\nAfter: fetch failed\n").out,
        "after fetch fails\n");
    EXPECT_EQ(skedo({"next", "--json", "report"}).out, "[]\n");
}

TEST_F(ChainRuns, OnlyIfRunsInsideItsWindowAndIsSkippedOutside) {
    const std::time_t hour = (clock.now() / 3600 + 1) * 3600;
    add_event("fetch", "");
    add_event("publish",
              "Hour: " + std::to_string(hour / 3600 % 24) + "\nMin: 0\nOnly-if: fetch ok within 2h\n");
    ASSERT_EQ(skedo({"run", "--wait", "fetch"}).status, 0);
    clock.set(hour);
    ASSERT_TRUE(wait_until([&] { return newest("publish").value("result", "") == "ok"; })) << home.log();
    // A day later, the fetch is a day old.
    clock.set(hour + 86400);
    ASSERT_TRUE(wait_until([&] { return newest("publish").value("result", "") == "skipped"; })) << home.log();
    EXPECT_NE(home.log().find("Skipped \"publish\""), std::string::npos);
    EXPECT_NE(home.log().find(": fetch did not succeed within 2h"), std::string::npos) << home.log();
}

TEST_F(ChainRuns, ACycleIsRefusedAndTheFirstsRenameAndDeleteReachTheFollowers) {
    add_event("a", "");
    add_event("b", "After: a\n");
    add_event("c", "After: b done\nOnly-if: a ok within 1d\n");
    const skedo_result cycle = skedo({"modify", "a"}, "Event: a\nAction-spec: \"/bin/true\"\nAfter: c\n");
    EXPECT_NE(cycle.status, 0);
    EXPECT_NE(cycle.err.find("After rows would make a cycle: a, c, b, a"), std::string::npos) << cycle.err;
    const skedo_result file = skedo({"check"}, "Event: x\nAfter: y\n\nEvent: y\nAfter: x\n");
    EXPECT_NE(file.status, 0);
    EXPECT_NE(file.out.find("standard input: After rows would make a cycle: x, y, x.\n"), std::string::npos)
        << file.out;
    // An After event's time rows are not used, which check says.
    EXPECT_NE(
        skedo({"check"}, "Event: r\nHour: 3\nMin: 0\nAfter: a\n")
            .err.find("r: warning: its time rows are not used: it runs after the event its After row names"),
        std::string::npos);
    // A rename of a: b and c follow the new name.
    ASSERT_EQ(skedo({"modify", "a"}, "Event: first\nAction-spec: \"/bin/true\"\n").status, 0);
    EXPECT_NE(skedo({"show", "b"}).out.find("After: first\n"), std::string::npos) << skedo({"show", "b"}).out;
    EXPECT_NE(skedo({"show", "c"}).out.find("After: b done\nOnly-if: first ok within 1d\n"),
              std::string::npos);
    // Its delete disables them, with a notice.
    ASSERT_EQ(skedo({"delete", "first"}).status, 0);
    EXPECT_NE(skedo({"show", "b"}).out.find("Disabled: yes\n"), std::string::npos);
    EXPECT_NE(skedo({"show", "c"}).out.find("Disabled: yes\n"), std::string::npos);
    EXPECT_NE(home.log().find("Disabled \"b\": it follows \"first\", which was deleted."), std::string::npos)
        << home.log();
}

// A rename closes a cycle the request's own rows do not show: the event
// follows its old name, or follows one that follows its old name. Refused,
// and nothing changes (else the event ran again at each of its ends).
TEST_F(ChainRuns, ARenameThatWouldCloseACycleIsRefused) {
    add_event("x", "");
    add_event("z", "After: x\n");
    for (const char* after : {"x", "z"}) {
        const skedo_result r = skedo(
            {"modify", "x"}, std::string("Event: y\nAction-spec: \"/bin/true\"\nAfter: ") + after + "\n");
        EXPECT_NE(r.status, 0) << after;
        EXPECT_NE(r.err.find("After rows would make a cycle: y, "), std::string::npos) << r.err;
        EXPECT_EQ(skedo({"show", "x"}).status, 0) << after;
        EXPECT_NE(skedo({"show", "z"}).out.find("After: x\n"), std::string::npos) << after;
        EXPECT_NE(skedo({"show", "y"}).status, 0) << after;
    }
}

}  // namespace
