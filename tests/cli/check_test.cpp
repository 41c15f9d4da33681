// skedo check: a file read as the agent reads its database, every notice
// printed with its line number, and the exit status telling whether any came.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_skedo.h"
#include "support/agent_process.h"
#include "support/example_database.h"

namespace {

class CheckTest : public ::testing::Test {
protected:
    skedo_result check(const std::string& text) {
        std::string path = home.root + "/checked.db";
        write_text_file(path, text);
        return run_skedo(home, {"check", path});
    }
    agent_home home;
};

TEST_F(CheckTest, ExampleDatabaseAndAFreelyWrittenOneHaveNoNotice) {
    const std::string freely_written =
        "# before the magic line\r\n\r\nskedo-database\r\n"
        "Version 9\nPriority 1 2\nEvent: x\nDay-of: Week Mon-Fri\n"
        "Month: Jan, Apr dec\nMin 30\n";
    for (const std::string& text : {example_file(), freely_written}) {
        skedo_result result = check(text);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out + result.err, "");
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
              "db_read(), line 7: Unrecognized element \"Foo\".\n"
              "db_read(), line 8: invalid day-of: \"year\".\n"
              "db_read(), line 9: too few arguments for \"Event\".\n"
              "db_read(), line 10: Unrecognized element \"Version\".\n"
              "db_read(), line 11: too few arguments for \"Day-of\".\n");
    EXPECT_EQ(result.err, "");
}

// What keeps the agent from taking anything of the file: no magic line, or
// no file at all.
TEST_F(CheckTest, FileTheAgentCannotUseIsOneNotice) {
    std::string path = home.root + "/checked.db";
    skedo_result not_database = check("#comment\nSKEDO-DATABASE\nEvent: a\n");
    EXPECT_EQ(not_database.status, 1);
    EXPECT_EQ(not_database.out, "\"" + path + "\" is not a skedo database.\n");

    skedo_result missing = run_skedo(home, {"check", home.root + "/missing.db"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "db_read() can't access database \"" + home.root + "/missing.db\"\n");
}

}  // namespace
