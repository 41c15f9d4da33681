// What a run's program starts with: its directory from the event's row or
// the home directory, and its environment: the agent's less the variables of
// the agent's own starting, the event's rows in order, the SKEDO_* variables.
#include "agent/run_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/alloc.h"

namespace {

event* with_rows(const std::vector<const char*>& environment, const char* directory = nullptr) {
    event_reset();
    event_name("e");
    for (const char* row : environment) event_environment(row);
    if (directory != nullptr) event_directory(directory);
    return event_make();
}

std::vector<std::string> split(const std::string& block) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < block.size() && block[at] != '\0'; at = block.find('\0', at) + 1)
        out.push_back(block.c_str() + at);
    return out;
}

TEST(RunWorld, DirectoryIsTheRowOrHome) {
    const struct {
        const char* row;
        const char* directory;
    } cases[] = {
        {nullptr, "/home/me"}, {"~", "/home/me"}, {"~/src/x", "/home/me/src/x"}, {"/srv/data", "/srv/data"}};
    for (const auto& c : cases) {
        const owned<event> ev{with_rows({}, c.row)};
        EXPECT_EQ(run_directory(ev.get(), "/home/me"), c.directory) << (c.row ? c.row : "(none)");
    }
}

TEST(RunWorld, EnvironmentIsTheAgentsFilteredThenTheRowsThenWhichRun) {
    const char* const agent[] = {"PATH=/usr/bin",
                                 "MAKEFLAGS=-j4",
                                 "MAKELEVEL=1",
                                 "MFLAGS=x",
                                 "INVOCATION_ID=1",
                                 "JOURNAL_STREAM=8:9",
                                 "LISTEN_FDS=2",
                                 "LISTEN_PID=3",
                                 "NOTIFY_SOCKET=/run/n",
                                 "HOME=/home/me",
                                 "LANG=en",
                                 "SKEDO_MANUAL=1",
                                 "ODD",
                                 nullptr};
    const owned<event> ev{
        with_rows({"LANG=C", "EMPTY=", "-HOME", "A=1", "A=2=3", "-NOTHING", "SKEDO_EVENT=mine"})};
    const run_facts scheduled{"backup", 1800000000, 3600, 42, false};
    EXPECT_EQ(split(run_environment(ev.get(), agent, scheduled)),
              (std::vector<std::string>{"PATH=/usr/bin", "LANG=C", "EMPTY=", "A=2=3", "SKEDO_EVENT=backup",
                                        "SKEDO_DUE=2027-01-15T09:00:00+01:00", "SKEDO_RUN=42"}));
    const run_facts by_hand{"backup", 1800000000, -5 * 3600 - 30 * 60, 7, true};
    const std::vector<std::string> manual = split(run_environment(ev.get(), agent, by_hand));
    EXPECT_EQ(manual.back(), "SKEDO_MANUAL=1");
    EXPECT_EQ(manual[manual.size() - 3], "SKEDO_DUE=2027-01-15T02:30:00-05:30");
    // An event without rows gets the agent's environment, filtered.
    const owned<event> plain{with_rows({})};
    EXPECT_EQ(split(run_environment(plain.get(), agent, scheduled))[1], "HOME=/home/me");
}

}  // namespace
