// The bash completion of skedo, loaded into a real bash and asked for
// candidates as bash asks (COMP_WORDS, COMP_CWORD), with the real skedo on
// PATH and a real agent holding the events, and with no agent at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_skedo.h"

namespace {

// The candidates bash's completion gives for the words typed, one a line.
std::string candidates(const agent_home& home, const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& word : words) array += " '" + word + "'";
    const std::string script = "source '" SKEDO_SOURCE_DIR
                               "/dist/completion/skedo.bash'\n"
                               "COMP_WORDS=(" +
                               array + ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                               "\n_skedo\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    write_text_file(home.root + "/complete.sh", script);
    const std::string path = std::string("PATH=" SKEDO_BIN_DIR ":") + std::getenv("PATH");
    std::string out = home.root + "/out.txt";
    const std::string command = "cd '" + home.root + "' && env XDG_DATA_HOME='" + home.data_dir() +
                                "' XDG_RUNTIME_DIR='" + home.run_dir() + "' " + path +
                                " bash --norc --noprofile complete.sh > out.txt 2>&1";
    if (std::system(command.c_str()) != 0) return "bash failed: " + read_text_file(out);
    std::string text = read_text_file(out);
    return text == "\n" ? "" : text;
}

class CompletionTest : public skedo_agent_test {};

TEST_F(CompletionTest, CommandsOptionsAndTheAgentsEventNames) {
    ASSERT_EQ(skedo({"add"}, "Event: backup\nHour: 3\nEvent: \"Month end\"\nHour: 4\nEvent: beta\nHour: 5\n")
                  .status,
              0);
    struct {
        std::vector<std::string> words;
        const char* expected;
    } cases[] = {
        {{"skedo", "s"}, "show\nstatus\nstop\nskip\n"},
        {{"skedo", "e"}, "enable\nedit\nexport\nenv\n"},
        {{"skedo", "--v"}, "--version\n"},
        {{"skedo", "next", "--"}, "--count\n--from\n--file\n--clock\n--json\n--help\n"},
        {{"skedo", "import", "--d"}, "--dry-run\n"},
        {{"skedo", "next", "--clock", "l"}, "local\n"},
        {{"skedo", "help", "im"}, "import\n"},
        // Names come from the agent, quoted as the shell reads them back.
        {{"skedo", "show", "b"}, "backup\nbeta\n"},
        {{"skedo", "delete", "backup", "M"}, "Month\\ end\n"},
        {{"skedo", "run", "--wait", "be"}, "beta\n"},
        // One name only where one is taken.
        {{"skedo", "history", "backup", "b"}, ""},
        {{"skedo", "log", "--run", "2", ""}, "backup\nbeta\nMonth\\ end\n"},
    };
    for (const auto& c : cases) {
        std::string typed;
        for (const std::string& w : c.words) typed += w + " ";
        EXPECT_EQ(candidates(home, c.words), c.expected) << typed;
    }
    // Files where a command reads one.
    write_text_file(home.root + "/jobs.txt", "");
    EXPECT_EQ(candidates(home, {"skedo", "import", "job"}), "jobs.txt\n");
    EXPECT_EQ(candidates(home, {"skedo", "modify", "backup", "job"}), "jobs.txt\n");
}

TEST(CompletionWithoutAgent, NamesAreNoneAndNothingIsPrinted) {
    agent_home home;
    EXPECT_EQ(candidates(home, {"skedo", "show", ""}), "");
    EXPECT_EQ(candidates(home, {"skedo", "st"}), "status\nstop\n");
}

}  // namespace
