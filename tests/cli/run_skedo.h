// Test helper: runs the real skedo (SKEDO_BIN_DIR) in an agent_home's
// environment with a given standard input, and gives back its exit status
// and what it wrote to standard output and standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/agent_process.h"

extern char** environ;

struct skedo_result {
    int status;  // exit status; 128 + signal when killed; -1 when it did not end in time
    std::string out;
    std::string err;
};

// XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME point into `home`, TZ is UTC0;
// `env` entries "NAME=value" replace or add to that.
inline skedo_result run_skedo(const agent_home& home, const std::vector<std::string>& arguments,
                              const std::string& input = "",
                              const std::vector<std::string>& env = {}) {
    std::vector<std::string> settings{"XDG_DATA_HOME=" + home.data_dir(),
                                      "XDG_RUNTIME_DIR=" + home.run_dir(), "HOME=" + home.root,
                                      "TZ=UTC0"};
    settings.insert(settings.end(), env.begin(), env.end());
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envs;
    for (char** entry = environ; *entry != nullptr; ++entry) envs.emplace_back(*entry);
    for (const std::string& setting : settings) {
        std::erase_if(envs, [&](const std::string& e) { return name_of(e) == name_of(setting); });
        envs.push_back(setting);
    }
    std::vector<std::string> argv{SKEDO_BIN_DIR "/skedo"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (std::string& s : strings) result.push_back(s.data());
        result.push_back(nullptr);
        return result;
    };

    std::string in = home.root + "/skedo-in.txt", out = home.root + "/skedo-out.txt",
                err = home.root + "/skedo-err.txt";
    write_text_file(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, home.root.c_str());
    std::vector<char*> argp = pointers(argv), envp = pointers(envs);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "", "posix_spawn failed"};

    int wait_status = 0;
    bool ended = wait_until([&] { return waitpid(pid, &wait_status, WNOHANG) == pid; }, 20000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
    }
    int status = !ended ? -1
                 : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                            : WEXITSTATUS(wait_status);
    return {status, read_text_file(out), read_text_file(err)};
}
