// skedo's command line: the help texts, and wrong command lines, which end
// with status 2 and the command's usage before anything is asked of the agent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_skedo.h"
#include "support/agent_process.h"

namespace {

// Each synopsis is checked twice: as a line of the general help, and in the help of its own
// command, whose name is cut from the synopsis itself. A synopsis added to the table is thus
// covered both ways with no other change.
TEST(Usage, HelpListsEveryCommandAndEachCommandHasItsOwn) {
    agent_home home;
    skedo_result help = run_skedo(home, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // Two entries begin with "next", so the help of that command has to hold both of its forms.
    const char* const synopses[] = {"list",
                                    "show NAME...",
                                    "add [FILE]",
                                    "modify NAME [FILE]",
                                    "delete NAME...",
                                    "next [-n COUNT] [--from TIME] NAME",
                                    "next [-n COUNT] [--from TIME] [--clock CLOCK] --file FILE",
                                    "check [--database] [FILE]"};
    for (const char* synopsis : synopses) {
        SCOPED_TRACE(synopsis);
        // The newline and two spaces before and the newline after pin a whole line: "list" is not
        // satisfied by a longer line that merely starts with it.
        EXPECT_NE(help.out.find(std::string("\n  ") + synopsis + "\n"), std::string::npos);
        // "show NAME..." gives "show"; "list" has no space, so find returns npos and substr keeps
        // the whole word.
        std::string command = std::string(synopsis).substr(0, std::string(synopsis).find(' '));
        // Both ways of asking, as in "show --help" and "help show", must lead to the same kind of
        // text.
        for (const std::vector<std::string>& asked :
             {std::vector<std::string>{command, "--help"}, {"help", command}}) {
            skedo_result own = run_skedo(home, asked);
            EXPECT_EQ(own.status, 0);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(own.out.rfind("Usage: skedo " + command, 0), 0u) << own.out;
            EXPECT_NE(own.out.find(synopsis), std::string::npos);
        }
    }
}

// Each row runs in the same home and must fail on its arguments alone. Status 2 sets a wrong
// command line apart from a request that failed, which ends with 1.
TEST(Usage, WrongCommandLinesEndWithStatusTwo) {
    agent_home home;  // no agent: none of these may get as far as asking it
    // The message is compared whole, without its newline. Among the rows, "-n2x" has its value
    // attached and so reports "2x", 2025-02-29 is refused because 2025 is no leap year, and 24:00
    // because hours end at 23.
    struct wrong {
        std::vector<std::string> arguments;
        const char* message;  // the first line on standard error
    } cases[] = {
        {{}, "Usage: skedo COMMAND [ARGUMENT...]"},
        {{"frob"}, "skedo: unknown command \"frob\""},
        {{"help", "frob"}, "skedo: unknown command \"frob\""},
        {{"help", "list", "show"}, "skedo: help takes at most one command"},
        {{"list", "x"}, "skedo: list takes no operand"},
        {{"show"}, "skedo: show needs an event name or --all"},
        {{"show", "--all", "a"}, "skedo: give either NAME... or --all, not both"},
        {{"show", "--every"}, "skedo: unknown option \"--every\""},
        {{"delete"}, "skedo: delete needs an event name"},
        {{"add", "a", "b"}, "skedo: add takes at most one file"},
        {{"modify"}, "skedo: modify needs the name of the event to replace"},
        {{"modify", "a", "b", "c"}, "skedo: modify takes a name and at most one file"},
        {{"next"}, "skedo: next needs an event name or --file FILE"},
        {{"next", "a", "b"}, "skedo: next takes one event name"},
        {{"next", "--file", "f", "a"}, "skedo: give either NAME or --file FILE, not both"},
        {{"next", "a", "-n"}, "skedo: option \"-n\" needs a value"},
        {{"next", "-n", "0", "a"}, "skedo: COUNT must be a whole number of 1 or more, not \"0\""},
        {{"next", "-n2x", "a"}, "skedo: COUNT must be a whole number of 1 or more, not \"2x\""},
        {{"next", "--from", "next week", "a"},
         "skedo: TIME \"next week\" is none of now, today, tomorrow, a weekday, HH:MM, +90m, +2h, +3d, "
         "YYYY-MM-DD[ HH:MM[:SS]] or @SECONDS"},
        {{"next", "--from=2025-02-29 10:00", "a"},
         "skedo: TIME \"2025-02-29 10:00\" is none of now, today, tomorrow, a weekday, HH:MM, +90m, +2h, "
         "+3d, YYYY-MM-DD[ HH:MM[:SS]] or @SECONDS"},
        {{"next", "--from", "2025-01-01 24:00", "a"},
         "skedo: TIME \"2025-01-01 24:00\" is none of now, today, tomorrow, a weekday, HH:MM, +90m, +2h, "
         "+3d, YYYY-MM-DD[ HH:MM[:SS]] or @SECONDS"},
        {{"next", "--from", "2025-01-01 10:00:", "a"},
         "skedo: TIME \"2025-01-01 10:00:\" is none of now, today, tomorrow, a weekday, HH:MM, +90m, +2h, "
         "+3d, YYYY-MM-DD[ HH:MM[:SS]] or @SECONDS"},
        {{"next", "--from", "@12x", "a"},
         "skedo: TIME \"@12x\" is none of now, today, tomorrow, a weekday, HH:MM, +90m, +2h, +3d, "
         "YYYY-MM-DD[ HH:MM[:SS]] or @SECONDS"},
        {{"next", "--clock", "summer", "--file", "f"},
         "skedo: CLOCK must be \"local\" or \"standard\", not \"summer\""},
        {{"next", "--clock", "local", "a"},
         "skedo: --clock is for --file: the agent counts NAME on its own clock"},
        {{"check", "a", "b"}, "skedo: check takes at most one file"},
        {{"check", "--database=yes", "a"}, "skedo: option \"--database=yes\" takes no value"},
    };
    for (const wrong& c : cases) {
        SCOPED_TRACE(c.message);
        skedo_result result = run_skedo(home, c.arguments);
        EXPECT_EQ(result.status, 2);
        // Message and usage both belong on standard error, so a reader of the output gets nothing.
        EXPECT_EQ(result.out, "");
        // With no newline in the text, find gives npos and the whole of it is compared.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.message);
        // Looked for anywhere: the usage follows the message in most rows, but with no arguments
        // it is the first line itself.
        EXPECT_NE(result.err.find("Usage: skedo "), std::string::npos);
    }
}

}  // namespace
