// Help that teaches: the examples of --help and of each command's help, and
// the guess at a mistyped command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_skedo.h"

namespace {

TEST(Help, EndsWithExamplesAndEachCommandHasOne) {
    // Only a home is made and no agent started, so the help texts and the check of the example
    // below have to work without one.
    agent_home home;
    skedo_result help = run_skedo(home, {"--help"});
    ASSERT_EQ(help.status, 0);
    const std::size_t examples = help.out.find("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos);
    // Searching from the heading on keeps a command named earlier in the help from passing for an
    // example.
    const std::string tail = help.out.substr(examples);
    for (const char* shown : {"skedo add <<'EOF'\n", "skedo next backup\n", "skedo history backup\n"})
        EXPECT_NE(tail.find(shown), std::string::npos) << shown;
    // The example event reads as add would read it.
    const std::size_t start = tail.find("    Event: "), end = tail.find("    EOF\n");
    std::string event = tail.substr(start, end - start);
    // Each pass cuts one run of four spaces, wherever it stands, until none is left: "    Hour: 3"
    // becomes "Hour: 3".
    for (std::size_t at; (at = event.find("    ")) != std::string::npos;) event.erase(at, 4);
    EXPECT_EQ(run_skedo(home, {"check"}, event).status, 0) << event;

    for (const char* command :
         {"list", "show", "add", "modify", "delete", "next", "check", "status", "history", "log", "run",
          "stop", "enable", "disable", "edit", "import", "skip", "pause", "resume"}) {
        // The first list spells out its type because the loop cannot deduce one from nested braces
        // alone.
        for (const std::vector<std::string>& asked :
             {std::vector<std::string>{"help", command}, {command, "--help"}}) {
            skedo_result own = run_skedo(home, asked);
            EXPECT_EQ(own.status, 0);
            EXPECT_NE(own.out.find("\nExample:\n  skedo "), std::string::npos) << command;
        }
    }
}

TEST(Help, AMistypedCommandGetsTheNearestOne) {
    agent_home home;
    // The typed words have two letters swapped or one doubled; "frob" is near no command, so its
    // line must end without a guess.
    struct {
        const char* typed;
        const char* first_line;
    } cases[] = {
        {"lsit", "skedo: unknown command \"lsit\"; did you mean \"list\"?"},
        {"stauts", "skedo: unknown command \"stauts\"; did you mean \"status\"?"},
        {"dellete", "skedo: unknown command \"dellete\"; did you mean \"delete\"?"},
        {"frob", "skedo: unknown command \"frob\""},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{c.typed}, {"help", c.typed}}) {
            skedo_result r = run_skedo(home, arguments);
            EXPECT_EQ(r.status, 2);
            // The whole first line is compared, so a guess added after "frob" would fail; without
            // a line feed, find gives npos and substr takes all of the text.
            EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
        }
    }
}

}  // namespace
