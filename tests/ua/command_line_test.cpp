// skedoua's own options: --help and --version print and end at once, before
// any window is opened (the test gives the program no display to open one on).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/agent_process.h"

namespace {

TEST(UaCommandLine, HelpAndVersionNeedNoWindow) {
    agent_home home;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--help", "Usage: skedoua [QT-OPTION...]\n"},
        {"-h", "Usage: skedoua [QT-OPTION...]\n"},
        {"--version", "skedoua "},
    };
    for (const auto& [option, start] : cases) {
        SCOPED_TRACE(option);
        std::string out = home.root + "/out.txt", err = home.root + "/err.txt";
        pid_t pid =
            spawn_in_home(home, SKEDO_BIN_DIR "/skedoua", {option},
                          {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"}, "/dev/null", out, err);
        ASSERT_GT(pid, 0);
        int wait_status = 0;
        bool ended = wait_until([&] { return waitpid(pid, &wait_status, WNOHANG) == pid; });
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(exit_status_of(wait_status), 0);
        EXPECT_EQ(read_text_file(out).rfind(start, 0), 0u) << read_text_file(out);
        EXPECT_EQ(read_text_file(err), "");
    }
}

}  // namespace
