// What a run's program starts with: its directory from the event's row or
// the home directory, and its environment: the base of the agent's, the
// event's rows in order, the SKEDO_* variables.
#include "agent/run_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/alloc.h"

namespace {

owned<event> with_rows(const std::vector<const char*>& environment, const char* directory = nullptr) {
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
        const owned<event> ev = with_rows({}, c.row);
        EXPECT_EQ(run_directory(ev.get(), "/home/me"), c.directory) << (c.row ? c.row : "(none)");
    }
}

// Only the base of the agent's environment comes through, whatever started
// the agent (make, a terminal, systemd); who the user is is added when the
// agent lacks it; then the rows, then which run it is.
TEST(RunWorld, EnvironmentIsTheBaseThenTheRowsThenWhichRun) {
    const char* const agent[] = {"PATH=/usr/bin",
                                 "MAKEFLAGS=-j4",
                                 "MAKELEVEL=1",
                                 "INVOCATION_ID=1",
                                 "LISTEN_FDS=2",
                                 "NOTIFY_SOCKET=/run/n",
                                 "TMUX=/tmp/tmux-0/default,1,0",
                                 "TERM=tmux-256color",
                                 "PWD=/src/skedo",
                                 "HOME=/home/me",
                                 "LANG=en",
                                 "LC_ALL=C.UTF-8",
                                 "XDG_RUNTIME_DIR=/run/user/1",
                                 "DISPLAY=:0",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus",
                                 "SKEDO_MANUAL=1",
                                 "PASSED=yes",
                                 "ODD",
                                 nullptr};
    const run_user me{"/home/me", "me"};
    const owned<event> ev = with_rows(
        {"LANG=C", "EMPTY=", "-HOME", "A=1", "A=2=3", "-NOTHING", "+PASSED", "+ABSENT", "SKEDO_EVENT=mine"});
    const run_facts scheduled{"backup", 1800000000, 3600, 42, false};
    EXPECT_EQ(split(run_environment(ev.get(), agent, scheduled, me)),
              (std::vector<std::string>{
                  "PATH=/usr/bin", "LANG=C", "LC_ALL=C.UTF-8", "XDG_RUNTIME_DIR=/run/user/1", "DISPLAY=:0",
                  "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus", "USER=me", "LOGNAME=me",
                  "SHELL=/bin/sh", "EMPTY=", "A=2=3", "PASSED=yes", "SKEDO_EVENT=backup",
                  "SKEDO_DUE=2027-01-15T09:00:00+01:00", "SKEDO_RUN=42"}));
    const run_facts by_hand{"backup", 1800000000, -5 * 3600 - 30 * 60, 7, true};
    const std::vector<std::string> manual = split(run_environment(ev.get(), agent, by_hand, me));
    EXPECT_EQ(manual.back(), "SKEDO_MANUAL=1");
    EXPECT_EQ(manual[manual.size() - 3], "SKEDO_DUE=2027-01-15T02:30:00-05:30");
    // An event without rows gets the base; a run not started yet, no SKEDO_RUN.
    const owned<event> plain = with_rows({});
    const std::vector<std::string> base =
        split(run_environment(plain.get(), agent, {"p", 1800000000, 0, -1, false}, me));
    EXPECT_EQ(base[1], "HOME=/home/me");
    EXPECT_EQ(base.back(), "SKEDO_DUE=2027-01-15T08:00:00+00:00");
    // An agent started with nothing at all still gives who the user is.
    const char* const bare[] = {nullptr};
    EXPECT_EQ(split(run_environment(plain.get(), bare, scheduled, me)),
              (std::vector<std::string>{"HOME=/home/me", "USER=me", "LOGNAME=me", "SHELL=/bin/sh",
                                        std::string("PATH=") + RUN_DEFAULT_PATH, "SKEDO_EVENT=backup",
                                        "SKEDO_DUE=2027-01-15T09:00:00+01:00", "SKEDO_RUN=42"}));
}

}  // namespace
