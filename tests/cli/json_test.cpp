// list, show and next with --json: what scripts read, with times as seconds
// and as ISO 8601 with the clock's offset.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/run_skedo.h"

namespace {

using nlohmann::json;

class JsonTest : public skedo_agent_test {};

TEST_F(JsonTest, ListShowAndNextGiveWhatTheTextGives) {
    ASSERT_EQ(skedo({"add"},
                    "Event: b\nAction-spec: \"/bin/echo x\"\nMonth: 1\nDay-of: week Mon Fri#last\nDay-of: "
                    "month last\n"
                    "Hour: 8\nMin: 0 30\nYear: 2027-2029\nTimeout: 5\nEvent: A\n")
                  .status,
              0);
    EXPECT_EQ(json::parse(skedo({"list", "--json"}).out), json::parse(R"(["A", "b"])"));

    skedo_result shown = skedo({"show", "--json", "b"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(json::parse(shown.out), json::parse(R"([{
        "name": "b", "action": "/bin/echo x", "priority": {"class": 0, "value": 0},
        "years": [[2027, 2029]], "months": [2], "days": [], "weekdays": ["Mon"],
        "days_from_end": [0], "nth_weekdays": ["Fri#last"], "hours": [8], "minutes": [0, 30],
        "deadline": null, "timeout": 5, "disabled": false,
        "schedule": "at 08:00 and 08:30, Monday, on the last day of the month or on the last Friday of the month in February in the years 2027 to 2029"}])"));

    // The agent counts in UTC here; --file counts on the clock asked for.
    skedo_result next = skedo({"next", "--json", "-n", "2", "--from", "2027-02-01 08:10", "b"});
    EXPECT_EQ(json::parse(next.out), json::parse(R"([
        {"seconds": 1801470600, "time": "2027-02-01T08:30:00+00:00"},
        {"seconds": 1802073600, "time": "2027-02-08T08:00:00+00:00"}])"));
    skedo_result local = run_skedo(
        home, {"next", "--json", "-n", "1", "--from", "2027-02-01 00:00", "--clock", "local", "--file", "-"},
        "Event: x\nHour: 8\nMin: 0\n", {"TZ=Asia/Kathmandu"});
    EXPECT_EQ(json::parse(local.out),
              json::parse(R"([{"seconds": 1801448100, "time": "2027-02-01T08:00:00+05:45"}])"));
    // A pattern that never comes again gives an empty array.
    EXPECT_EQ(json::parse(skedo({"next", "--json", "--file", "-"}, "Event: x\nYear: 1990\n").out),
              json::array());
}

}  // namespace
