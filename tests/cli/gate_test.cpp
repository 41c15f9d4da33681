// skedo gate: exit 0 at exactly the minutes skedo next gives (skipped days,
// a skipped occurrence, a pause and a zone's change of clock among them),
// from the agent and from a file alike; 2 on an error.
#include <set>

#include "cli/export_test.h"

namespace {

struct gate_case {
    const char* name;
    const char* lines;
};

const gate_case gate_cases[] = {
    {"skips",
     "Hour: 9\nMin: 0\nSkip: 2027-03-03 2027-03-05\nSkip-once: 2027-03-08 09:00\nPaused-until: 2027-03-10 "
     "09:30"},
    // 02:30 is skipped in New York on 14 March and runs at the change, 03:00.
    {"New York nights", "Hour: 2\nMin: 30\nZone: \"America/New_York\""},
    {"Berlin autumn, every hour", "Month: Oct\nDay-of: week Sun#last\nMin: 0 30"},
};

class Gate : public export_agent_test {};

TEST_F(Gate, OpensAtTheMinutesOfSkedoNextOnly) {
    const std::time_t from = utc_seconds(2027, 3, 1);
    start(from, "Europe/Berlin");
    for (const gate_case& c : gate_cases) add(c.name, c.lines);
    for (const gate_case& c : gate_cases) {
        SCOPED_TRACE(c.name);
        const std::vector<long long> runs = next_times(c.name, from, 12);
        ASSERT_EQ(runs.size(), 12u);
        const std::set<long long> due(runs.begin(), runs.end());
        std::set<long long> minutes;
        for (long long t : runs)
            for (long long near : {0, -60, 60, -3600, 3600, 86400}) minutes.insert(t + near);
        for (long long t : minutes) {
            if (t <= from || t > runs.back()) continue;
            const std::string at = "@" + std::to_string(t + 7);  // any second of the minute
            EXPECT_EQ(skedo({"gate", c.name, "--at", at}).status, due.count(t) ? 0 : 1) << t;
        }
    }
    // The same event from a file: a zone of its own, else standard time.
    write_text_file(home.root + "/e.ev",
                    "Event: \"New York nights\"\nAction-spec: x\nHour: 2\nMin: 30\n"
                    "Zone: \"America/New_York\"\n");
    const std::string file = home.root + "/e.ev";
    EXPECT_EQ(skedo({"gate", "new york NIGHTS", "--file", file, "--at", "2027-03-14 03:00"}).status, 0);
    EXPECT_EQ(skedo({"gate", "New York nights", "--file", file, "--at", "2027-03-15 03:00"}).status, 1);
    EXPECT_EQ(skedo({"gate", "New York nights", "--file", file, "--at", "2027-03-15 02:30"}).status, 0);
}

TEST_F(Gate, ADisabledEventIsShutAndErrorsAreTwo) {
    start(utc_seconds(2027, 3, 1), "UTC");
    add("off", "Min: 0\nDisabled: yes");
    add("on", "Min: 0");
    EXPECT_EQ(skedo({"gate", "on", "--at", "2027-03-01 05:00"}).status, 0);
    EXPECT_EQ(skedo({"gate", "off", "--at", "2027-03-01 05:00"}).status, 1);
    struct {
        std::vector<std::string> arguments;
        const char* says;
    } errors[] = {
        {{"gate", "nothing", "--at", "2027-03-01 05:00"}, "Event not found"},
        {{"gate", "on", "--at", "soon"}, "is none of"},
        {{"gate", "on", "--file", home.root + "/missing.ev"}, "can't open"},
        {{"gate"}, "gate takes one event name"},
    };
    for (const auto& e : errors) {
        const skedo_result r = skedo(e.arguments);
        EXPECT_EQ(r.status, 2) << e.says;
        EXPECT_NE(r.err.find(e.says), std::string::npos) << r.err;
    }
}

}  // namespace
