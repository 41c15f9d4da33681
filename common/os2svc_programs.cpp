// Program start: the argument block split into words, posix_spawnp with no
// descriptor but the standard three passed on, a synchronous wait, and exit
// codes that keep a death by signal apart from a normal exit.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/os2svc_internal.h"
#include "common/tokens.h"

extern char** environ;

namespace {

// "A=1\0B=2\0\0" into a null-terminated vector of pointers into the block.
std::vector<char*> environment_vector(const char* block) {
    std::vector<char*> vector;
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1)
        vector.push_back(const_cast<char*>(entry));
    vector.push_back(nullptr);
    return vector;
}

struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    spawn_setup() {
        posix_spawn_file_actions_init(&actions);
        // Everything is opened close-on-exec; this also covers descriptors that
        // some library opened without it.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~spawn_setup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

// With SIGCHLD ignored (a setting a parent can hand down) children are reaped
// by the kernel and their status is lost, so the agent puts back the default.
void keep_child_status() {
    struct sigaction current;
    if (sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &standard, nullptr);
    }
}

int wait_for(pid_t pid, exec_result* result, const std::string& what) {
    int status;
    if (svc_retry([&] { return waitpid(pid, &status, 0); }) < 0) return svc_failure("waitpid", what, errno);
    if (WIFSIGNALED(status)) {
        result->termination = WTERMSIG(status);
        result->exit_code = -WTERMSIG(status);
    } else {
        result->termination = 0;
        result->exit_code = WEXITSTATUS(status);
    }
    return 0;
}

void copy_name(char* fail_name, std::size_t fail_size, const char* program) {
    if (fail_name == nullptr || fail_size == 0) return;
    std::strncpy(fail_name, program, fail_size - 1);
    fail_name[fail_size - 1] = '\0';
}

}  // namespace

std::vector<std::string> svc_split_arguments(const char* text) {
    std::vector<std::string> words;
    // A word never takes more room than the text it came from.
    std::string word(std::strlen(text) + 1, '\0');
    int size = int(word.size());
    while ((text = next_token(text, word.data(), size, "", " \t")) != nullptr)
        words.emplace_back(word.c_str());
    return words;
}

int dos_exec_pgm(char* fail_name, std::size_t fail_size, int flags, const char* arguments,
                 const char* environment, exec_result* result, const char* program) {
    std::string path;
    svc_name_kind kind;
    if (int rc = svc_resolve(program, path, kind)) return rc;
    if (flags != EXEC_SYNC) return svc_failure("posix_spawnp", path, EINVAL);
    const char* argv0 = arguments != nullptr ? arguments : program;
    std::vector<std::string> words =
        svc_split_arguments(arguments != nullptr ? arguments + std::strlen(arguments) + 1 : "");
    std::vector<char*> argv{const_cast<char*>(argv0)};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment != nullptr) envp = environment_vector(environment);
    char** env = environment != nullptr ? envp.data() : environ;

    keep_child_status();
    int rc = svc_fault(SVC_SPAWN);
    pid_t pid = -1;
    if (rc == 0) {
        spawn_setup setup;
        rc = posix_spawnp(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), env);
    }
    if (rc != 0) {
        copy_name(fail_name, fail_size, program);
        return svc_failure("posix_spawnp", path, rc);
    }
    return wait_for(pid, result, path);
}
