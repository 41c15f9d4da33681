// Test helpers: runs the real skedo (SKEDO_BIN_DIR) in an agent_home's
// environment with a given standard input, and gives back its exit status
// and what it wrote to standard output and standard error; a fixture with a
// started skedoba to run it against.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/agent_process.h"

struct skedo_result {
    int status;  // exit status; 128 + signal when killed; -1 when it did not end in time
    std::string out;
    std::string err;
};

// XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME point into `home`, TZ is UTC0;
// `env` entries "NAME=value" replace or add to that.
inline skedo_result run_skedo(const agent_home& home, const std::vector<std::string>& arguments,
                              const std::string& input = "", const std::vector<std::string>& env = {}) {
    std::string in = home.root + "/skedo-in.txt", out = home.root + "/skedo-out.txt",
                err = home.root + "/skedo-err.txt";
    write_text_file(in, input);
    pid_t pid = spawn_in_home(home, SKEDO_BIN_DIR "/skedo", arguments, env, in, out, err);
    if (pid < 0) return {-1, "", "posix_spawn failed"};

    int wait_status = 0;
    bool ended = wait_until([&] { return waitpid(pid, &wait_status, WNOHANG) == pid; }, 20000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
    }
    return {ended ? exit_status_of(wait_status) : -1, read_text_file(out), read_text_file(err)};
}

// A real skedoba started in its own agent_home before each test, and skedo
// run against it; scripts and daily events for the tests to run.
class skedo_agent_test : public ::testing::Test {
  protected:
    agent_home home;
    agent_process agent{home};

    void SetUp() override { ASSERT_TRUE(agent.start()) << agent.stderr_text(); }

    skedo_result skedo(const std::vector<std::string>& arguments, const std::string& input = "") {
        return run_skedo(home, arguments, input);
    }

    // An executable shell script `name` in the home's root; returns its path.
    std::string script(const std::string& name, const std::string& body) {
        std::string path = home.root + "/" + name;
        write_text_file(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    // Adds an event due daily at 03:15 that runs `action`, with the lines given.
    void add(const std::string& name, const std::string& action, const std::string& lines = "") {
        skedo_result r = skedo(
            {"add"}, "Event: \"" + name + "\"\nAction-spec: \"" + action + "\"\nHour: 3\nMin: 15\n" + lines);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};
