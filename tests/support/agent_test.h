// Test helper: a GoogleTest fixture with a real skedoba started in a fresh
// agent_home before each test, on a clock the test may move (test_clock) that
// starts at noon, this process's environment pointed at that home (home_env)
// so that the client functions reach it, and executable scripts for its
// events to run.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/agent_process.h"
#include "support/test_clock.h"

class agent_test : public ::testing::Test {
  protected:
    agent_home home;
    home_env env{home};
    agent_process agent{home};
    test_clock clock{home};

    // The agent starts at noon of the test run's day, so that the events the
    // tests add for the night are hours away whatever the hour of the run.
    void SetUp() override {
        clock.set(clock.now() / 86400 * 86400 + 12 * 3600 + clock.now() % 60);
        ASSERT_TRUE(agent.start({}, {clock.env()})) << agent.stderr_text();
    }

    // An executable shell script `name` in the home's root; returns its path.
    std::string script(const std::string& name, const std::string& body) {
        std::string path = home.root + "/" + name;
        write_text_file(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }
};
