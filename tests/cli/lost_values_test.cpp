// Values the database cannot hold, through the real agent: an event that lost
// one is kept disabled and stays so over rewrites and restarts, and an event
// without a name is kept disabled under a name that every list shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/run_skedo.h"
#include "support/agent_process.h"

namespace {

std::string database_path(const agent_home& home) { return home.skedo_dir() + "/skedo.db"; }

// The NEXT column of the event's row in skedo status.
std::string next_of(const std::string& status, const std::string& name) {
    for (std::size_t at = 0, end; (end = status.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string row = status.substr(at, end - at);
        const std::size_t gap = row.find("  ", name.size());
        if (row.compare(0, name.size() + 1, name + " ") == 0 && gap != std::string::npos) {
            const std::size_t next = row.find_first_not_of(' ', gap);
            return row.substr(next, row.find(' ', next) - next);
        }
    }
    return "(no row)";
}

std::string block_of(const std::string& database, const std::string& name) {
    const std::size_t start = database.find("Event: \"" + name + "\"\n");
    if (start == std::string::npos) return "";
    return database.substr(start, database.find("\n\n", start) - start);
}

// Each line is the only value of its set: dropping it would leave "any".
// Month 13 is a bit that matches nothing, so that event never runs and stays
// enabled.
TEST(LostValues, EventThatLostAValueStaysDisabledOverRewritesAndRestarts) {
    const char* const lost_lines[] = {
        "Min: 65536",         "Year: 99999", "Year: 32768",  "Day-of: month 0", "Day-of: month last-40",
        "Day-of: week Mon#6", "Hour: 20-10", "Deadline: 1h",
    };
    agent_home home;
    std::filesystem::create_directories(home.skedo_dir());
    std::string text = "SKEDO-DATABASE\n";
    int line = 1;
    std::string expected_notices;
    for (int i = 0; i < int(std::size(lost_lines)); ++i) {
        text += "Event: e" + std::to_string(i) + "\nAction-spec: true\n" + lost_lines[i] + "\n";
        line += 3;
        expected_notices += "db_read(), line " + std::to_string(line) + ": event \"e" + std::to_string(i) +
                            "\" disabled until this line is fixed.\n";
    }
    text += "Event: never\nAction-spec: true\nMonth: 13\n";
    write_text_file(database_path(home), text);

    // check names each line that loses a value and the event it disables.
    skedo_result checked = run_skedo(home, {"check", "--database", database_path(home)});
    EXPECT_EQ(checked.status, 1);
    std::string disabling;
    for (std::size_t at = 0, end; (end = checked.out.find('\n', at)) != std::string::npos; at = end + 1)
        if (checked.out.compare(end - 10, 10, " is fixed.") == 0)
            disabling += checked.out.substr(at, end - at + 1);
    EXPECT_EQ(disabling, expected_notices);

    agent_process agent(home);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the hand-written file" : "the rewritten file, after a restart");
        ASSERT_TRUE(agent.start()) << agent.stderr_text();
        skedo_result status = run_skedo(home, {"status"});
        ASSERT_EQ(status.status, 0) << status.err;
        for (int i = 0; i < int(std::size(lost_lines)); ++i)
            EXPECT_EQ(next_of(status.out, "e" + std::to_string(i)), "disabled") << status.out;
        EXPECT_EQ(next_of(status.out, "never"), "never") << status.out;
        // A change rewrites the file: the disabled row is written.
        ASSERT_EQ(run_skedo(home, {"add"}, "Event: change" + std::to_string(start) + "\nHour: 3\n").status,
                  0);
        const std::string database = read_text_file(database_path(home));
        for (int i = 0; i < int(std::size(lost_lines)); ++i)
            EXPECT_NE(block_of(database, "e" + std::to_string(i)).find("\nDisabled: yes"), std::string::npos)
                << database;
        EXPECT_EQ(block_of(database, "never").find("Disabled"), std::string::npos);
        // The refused line itself is kept, as written (before, it was gone
        // after the first rewrite, and enable made the value "any").
        for (int i = 0; i < int(std::size(lost_lines)); ++i)
            EXPECT_NE(block_of(database, "e" + std::to_string(i))
                          .find("\nUnstored-line: \"" + std::string(lost_lines[i]) + "\""),
                      std::string::npos)
                << database;
        EXPECT_EQ(block_of(database, "never").find("Unstored-line"), std::string::npos);
        agent.stop();
    }
    // check names it, enable refuses until the line is fixed, and a fixed
    // event is enabled.
    const std::string checked_again = run_skedo(home, {"check", "--database", database_path(home)}).out;
    EXPECT_NE(checked_again.find("line \"Min: 65536\" kept unstored; event stays disabled."),
              std::string::npos)
        << checked_again;
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    const skedo_result refused = run_skedo(home, {"enable", "e0"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "skedo: Error 0: line \"Min: 65536\" cannot be stored; fix it first\n");
    ASSERT_EQ(run_skedo(home, {"modify", "e0"}, "Event: e0\nAction-spec: true\nHour: 3\nMin: 5\n").status, 0);
    EXPECT_EQ(run_skedo(home, {"enable", "e0"}).status, 0);
    EXPECT_NE(next_of(run_skedo(home, {"status"}).out, "e0"), "disabled");
    EXPECT_EQ(block_of(read_text_file(database_path(home)), "e0").find("Unstored-line"), std::string::npos);
}

TEST(LostValues, EventWithoutANameIsKeptDisabledAndListed) {
    agent_home home;
    std::filesystem::create_directories(home.skedo_dir());
    write_text_file(database_path(home),
                    "SKEDO-DATABASE\nEvent: \"\"\nAction-spec: true\nEvent: ''\nAction-spec: false\n");
    agent_process agent(home);
    ASSERT_TRUE(agent.start()) << agent.stderr_text();
    EXPECT_NE(home.log().find("db_read(), line 2: empty event name; kept disabled as \"(no name)\"."),
              std::string::npos)
        << home.log();
    skedo_result list = run_skedo(home, {"list"});
    EXPECT_EQ(list.out, "(no name)\n(no name) (2)\n");
    skedo_result status = run_skedo(home, {"status"});
    EXPECT_EQ(next_of(status.out, "(no name)"), "disabled") << status.out;
    EXPECT_EQ(next_of(status.out, "(no name) (2)"), "disabled") << status.out;
}

}  // namespace
