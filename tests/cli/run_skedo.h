// Test helpers: runs the real skedo (SKEDO_BIN_DIR) in an agent_home's
// environment with a given standard input, and gives back its exit status
// and what it wrote to standard output and standard error; a fixture with a
// started skedoba (support/agent_test.h) to run it against.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/agent_process.h"
#include "support/agent_test.h"

struct skedo_result {
    int status;  // exit status; 128 + signal when killed; -1 when it did not end in time
    std::string out;
    std::string err;
};

// Runs `program` (a path, or a name found on the PATH) as run_skedo runs skedo.
inline skedo_result run_program(const agent_home& home, const std::string& program,
                                const std::vector<std::string>& arguments, const std::string& input = "",
                                const std::vector<std::string>& env = {}) {
    std::string in = home.root + "/skedo-in.txt", out = home.root + "/skedo-out.txt",
                err = home.root + "/skedo-err.txt";
    write_text_file(in, input);
    pid_t pid = spawn_in_home(home, program, arguments, env, in, out, err);
    if (pid < 0) return {-1, "", "posix_spawn failed"};

    int wait_status = 0;
    bool ended = wait_until([&] { return waitpid(pid, &wait_status, WNOHANG) == pid; }, 20000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
    }
    return {ended ? exit_status_of(wait_status) : -1, read_text_file(out), read_text_file(err)};
}

// XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME point into `home`, TZ is UTC0;
// `env` entries "NAME=value" replace or add to that.
inline skedo_result run_skedo(const agent_home& home, const std::vector<std::string>& arguments,
                              const std::string& input = "", const std::vector<std::string>& env = {}) {
    return run_program(home, SKEDO_BIN_DIR "/skedo", arguments, input, env);
}

// skedo run against the fixture's agent, and daily events added with it.
class skedo_agent_test : public agent_test {
  protected:
    skedo_result skedo(const std::vector<std::string>& arguments, const std::string& input = "") {
        return run_skedo(home, arguments, input);
    }

    // Adds an event due daily at 03:15 that runs `action`, with the lines given.
    void add(const std::string& name, const std::string& action, const std::string& lines = "") {
        skedo_result r = skedo(
            {"add"}, "Event: \"" + name + "\"\nAction-spec: \"" + action + "\"\nHour: 3\nMin: 15\n" + lines);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};
