// The services of the command-line client that deal with the person at the
// terminal: whether a stream is one, private files for what they edit, and
// running their editor in the foreground.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/os2svc.h"

extern char** environ;

namespace {

// One write may take only part of the text, so the loop goes on from the bytes done so far.
// Returns 0 or the errno of the failure; empty text writes nothing and succeeds.
int write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += std::size_t(n);
    }
    return 0;
}

// Writes and closes; the first failure's code.
int fill_and_close(int fd, const std::string& text) {
    int rc = write_all(fd, text);
    if (rc == 0 && fsync(fd) != 0) rc = errno;
    if (close(fd) != 0 && rc == 0) rc = errno;
    return rc;
}

}  // namespace

bool svc_is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// The old content goes at the open, so a later failure leaves the file empty or partly written.
// O_NOFOLLOW makes a symbolic link as the last part of the path an error.
int svc_write_private_file(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    // An existing file keeps its mode through O_CREAT: make it private too.
    if (fchmod(fd, 0600) != 0) {
        const int rc = errno;
        close(fd);
        return rc;
    }
    return fill_and_close(fd, text);
}

// *path is set as soon as the file exists, so when writing the text fails the caller still has the
// name to remove. If no file could be created, *path is left alone.
int svc_write_private_temp(const char* prefix, const char* suffix, const std::string& text,
                           std::string* path) {
    const char* dir = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative falls back to /tmp.
    std::string name =
        std::string(dir != nullptr && dir[0] == '/' ? dir : "/tmp") + "/" + prefix + "XXXXXX" + suffix;
    // Replaces the six X's inside name itself; the suffix length tells it where they end.
    const int fd = mkostemps(name.data(), int(std::strlen(suffix)), O_CLOEXEC);  // mode 0600
    if (fd < 0) return errno;
    *path = name;
    return fill_and_close(fd, text);
}

namespace {

// Returns an error number rather than setting errno. The argv pointers borrow the strings in
// words, which must stay unchanged during the call; an empty list has no program to name and is
// refused first.
int spawn(const std::vector<std::string>& words, const posix_spawn_file_actions_t* actions, pid_t* pid) {
    if (words.empty()) return ENOENT;
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(pid, argv[0], actions, nullptr, argv.data(), environ);
}

// Folds both endings into one number as shells do: exit code 3 gives 3, death by SIGINT (2) gives
// 130.
int wait_for(pid_t pid, int* status) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0)
        if (errno != EINTR) return errno;
    *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return 0;
}

}  // namespace

// The return value tells only whether the program could be started and waited for; its own failure
// shows in *status.
int svc_run_waiting(const std::vector<std::string>& words, int* status) {
    pid_t pid = -1;
    if (int rc = spawn(words, nullptr, &pid)) return rc;
    return wait_for(pid, status);
}

// Reads to the end of the output before waiting: a child that fills the pipe blocks until someone
// reads, so waiting first could hang both.
int svc_run_reading(const std::vector<std::string>& words, std::string* output, int* status) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 1 stays open across exec, while the pipe's own two descriptors close
    // there.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    pid_t pid = -1;
    const int rc = spawn(words, &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, read never reports the end of the output and the loop
    // below would not finish.
    close(ends[1]);
    if (rc != 0) {
        close(ends[0]);
        return rc;
    }
    output->clear();
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output->append(chunk, std::size_t(n));
    }
    close(ends[0]);
    return wait_for(pid, status);
}
