// Program start: the argument block split into words, a child made with clone
// and exec (in a process group of its own, every signal at its default, an
// empty mask, no descriptor but the standard three, its priority and working
// directory set before the exec), a synchronous wait or a watched start (a
// pidfd and an output pipe for the caller's event loop), exit codes that keep
// a death by signal apart from a normal exit, and the table of running
// programs through which another thread can signal their groups.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// ---- Running programs ------------------------------------------------------------
// Process ids of the programs started and not yet reaped; each is also the id
// of the program's process group. 0 marks a free slot. The mutex is held from
// before a child is made until it is in the table, so a signal sent to all
// groups never misses one that is starting.
constexpr int RUNNING_SLOTS = 128;
pid_t running[RUNNING_SLOTS];
bool programs_ended = false;  // svc_end_programs was called: no more starts
std::mutex running_mutex;

// Sends `signal` to the group of every running program; the mutex is held.
int signal_running(int signal) {
    int signalled = 0;
    for (pid_t pid : running)
        if (pid != 0 && kill(-pid, signal) == 0) ++signalled;
    return signalled;
}

void note_ended(pid_t pid) {
    std::lock_guard<std::mutex> lock(running_mutex);
    for (pid_t& slot : running)
        if (slot == pid) slot = 0;
}

// ---- The child -------------------------------------------------------------------
// The kernel's signal set: the C library's sigset_t is larger, and the C
// library's own calls refuse its reserved signals (32 and 33), which a child
// of a threaded parent may inherit as ignored. Raw system calls reach them all.
constexpr int KERNEL_SIGNALS = 64;
constexpr std::size_t KERNEL_SIGSET_SIZE = KERNEL_SIGNALS / 8;
constexpr std::size_t CHILD_STACK_SIZE = 64 * 1024;

// What the child needs, prepared by the parent: the child shares the parent's
// memory until it execs, so it only reads this and writes `error`.
struct child_plan {
    const char* const* paths;  // the candidates to exec, in order: a plain
    std::size_t path_count;    // array, so that the child calls no library code
    char* const* argv;
    char* const* envp;
    int close_limit;  // descriptors to close when close_range is missing
    int report_fd;    // -1, or where a forked child writes its two errors
    // A watched start: standard input from `input`, output and error to
    // `output` (-1 each: the caller's own), the working directory, the
    // priority, and SIGKILL when the thread that started it ends.
    int input = -1;
    int output = -1;
    const char* directory = nullptr;
    svc_priority_plan priority{};
    bool die_with_parent = false;
    pid_t parent = 0;
    int error = 0;           // set by the child when no exec succeeded
    int priority_error = 0;  // set by the child when the priority could not be had
};

// Whether an exec error means "try the next directory of PATH", as the shell does.
__attribute__((no_sanitize("thread"))) bool try_next_path(int error) {
    return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT ||
           error == EACCES;
}

// Runs in the child, on its own stack and in the parent's memory: only raw
// system calls, no allocation, no lock, and nothing a sanitizer's runtime
// would record as the parent thread's doing. A zeroed kernel sigaction is
// SIG_DFL with no flags and an empty mask on every layout the kernel uses.
__attribute__((no_sanitize("address", "undefined", "thread"))) int child_main(void* argument) {
    auto* plan = static_cast<child_plan*>(argument);
    syscall(SYS_setpgid, 0, 0);
    if (plan->die_with_parent) {
        syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (syscall(SYS_getppid) != plan->parent) syscall(SYS_exit_group, 127);  // gone already
    }
    const unsigned char default_action[64] = {};
    for (int sig = 1; sig <= KERNEL_SIGNALS; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            syscall(SYS_rt_sigaction, sig, default_action, nullptr, KERNEL_SIGSET_SIZE);
    const uint64_t no_signals = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, KERNEL_SIGSET_SIZE);
    // Everything is opened close-on-exec; this also covers descriptors that
    // some library opened without it.
    if (plan->input >= 0) syscall(SYS_dup3, plan->input, 0, 0);
    if (plan->output >= 0) {
        syscall(SYS_dup3, plan->output, 1, 0);
        syscall(SYS_dup3, plan->output, 2, 0);
    }
    if (plan->priority.change) {
        const svc_priority_plan& p = plan->priority;
        struct {
            int priority;
        } param{p.rt_priority};
        if (p.set_policy && syscall(SYS_sched_setscheduler, 0, p.policy, &param) != 0)
            plan->priority_error = errno;
        if (plan->priority_error == 0 && p.set_nice && syscall(SYS_setpriority, PRIO_PROCESS, 0, p.nice) != 0)
            plan->priority_error = errno;
    }
    const int keep = plan->report_fd;  // close-on-exec: the exec closes it
    if (keep >= 0) syscall(SYS_write, keep, &plan->priority_error, sizeof plan->priority_error);
    if (keep < 0 ? syscall(SYS_close_range, 3u, ~0u, 0u) != 0
                 : (keep > 3 && syscall(SYS_close_range, 3u, unsigned(keep - 1), 0u) != 0) ||
                       syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u) != 0)
        for (int fd = 3; fd < plan->close_limit; ++fd)
            if (fd != keep) syscall(SYS_close, fd);
    int error = ENOENT;
    bool denied = false;
    const bool in_place = plan->directory == nullptr || syscall(SYS_chdir, plan->directory) == 0;
    if (!in_place) error = errno;
    for (std::size_t i = 0; in_place && i < plan->path_count; ++i) {
        const char* path = plan->paths[i];
        syscall(SYS_execve, path, plan->argv, plan->envp);
        error = errno;
        if (error == EACCES) denied = true;
        if (!try_next_path(error)) break;
    }
    plan->error = in_place && denied && try_next_path(error) ? EACCES : error;
    if (keep >= 0) syscall(SYS_write, keep, &plan->error, sizeof plan->error);
    syscall(SYS_exit_group, 127);
    return 127;
}

// The files to try for `path`: itself when it holds a '/', else each
// directory of PATH (an empty one is the current directory) with the name.
std::vector<std::string> candidates(const std::string& path) {
    if (path.find('/') != std::string::npos) return {path};
    const char* search = std::getenv("PATH");
    std::string directories = search != nullptr ? search : "/bin:/usr/bin";
    std::vector<std::string> files;
    for (std::size_t start = 0;;) {
        std::size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end - start);
        files.push_back((directory.empty() ? "." : directory) + "/" + path);
        if (end == std::string::npos) return files;
        start = end + 1;
    }
}

int open_limit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536)
        return 65536;
    return int(limit.rlim_cur);
}

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer loses track of the agent's threads when a child runs
// in the agent's memory, so its builds fork instead, and the child sends the
// error of a failed exec back through a pipe. The pid, or -1 with errno.
pid_t start_child(child_plan& plan) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    plan.report_fd = report[1];
    const pid_t pid = fork();
    if (pid == 0) child_main(&plan);
    const int error = errno;
    close(report[1]);
    int errors[2] = {0, 0};  // the priority's, then the exec's
    std::size_t got = 0;
    while (pid > 0 && got < sizeof errors) {
        const ssize_t n = svc_retry(
            [&] { return read(report[0], reinterpret_cast<char*>(errors) + got, sizeof errors - got); });
        if (n <= 0) break;
        got += std::size_t(n);
    }
    if (got >= sizeof(int)) plan.priority_error = errors[0];
    if (got == sizeof errors) plan.error = errors[1];
    close(report[0]);
    errno = error;
    return pid;
}
#else
// Makes the child. Every signal is blocked in the calling thread meanwhile,
// so that no handler of the agent runs in the child while it shares the
// agent's memory; the thread waits (CLONE_VFORK) until the child has exec'd
// or given up. The pid, or -1 with errno.
pid_t start_child(child_plan& plan) {
    void* stack = mmap(nullptr, CHILD_STACK_SIZE, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    const uint64_t all_signals = ~uint64_t(0);
    uint64_t old_mask = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all_signals, &old_mask, KERNEL_SIGSET_SIZE);
    pid_t pid = clone(child_main, static_cast<char*>(stack) + CHILD_STACK_SIZE,
                      CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int error = errno;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old_mask, nullptr, KERNEL_SIGSET_SIZE);
    munmap(stack, CHILD_STACK_SIZE);
    errno = error;
    return pid;
}
#endif

// Starts the child and enters it in the table of running programs. 0, or the
// error of the start (with *pid > 0 when a child was made and has ended).
int start_running(child_plan& plan, pid_t* pid) {
    std::lock_guard<std::mutex> lock(running_mutex);
    if (programs_ended) return ECANCELED;
    if (int rc = svc_fault(SVC_SPAWN)) return rc;
    pid_t* slot = std::find(std::begin(running), std::end(running), 0);
    if (slot == std::end(running)) return EAGAIN;
    *pid = start_child(plan);
    if (*pid < 0) return errno;
    if (plan.error != 0) return plan.error;
    *slot = *pid;
    return 0;
}

void fill_result(int status, exec_result* result) {
    if (WIFSIGNALED(status)) {
        result->termination = WTERMSIG(status);
        result->exit_code = -WTERMSIG(status);
    } else {
        result->termination = 0;
        result->exit_code = WEXITSTATUS(status);
    }
}

// Waits for the program without reaping it first, so that its id leaves the
// table of running programs before it can be reused by another process.
int wait_for(pid_t pid, exec_result* result, const std::string& what) {
    siginfo_t info{};
    svc_retry([&] { return waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT); });
    note_ended(pid);
    int status;
    if (svc_retry([&] { return waitpid(pid, &status, 0); }) < 0) return svc_failure("waitpid", what, errno);
    fill_result(status, result);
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

namespace {

// What a start needs laid out before the child is made: the words, the
// environment and the files to try, which the plan points into.
struct prepared_start {
    std::string path;
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::vector<std::string> files;
    std::vector<const char*> paths;
};

int prepare(const char* program, const char* arguments, const char* environment, prepared_start& p,
            child_plan& plan) {
    svc_name_kind kind;
    if (int rc = svc_resolve(program, p.path, kind)) return rc;
    const char* argv0 = arguments != nullptr ? arguments : program;
    p.words = svc_split_arguments(arguments != nullptr ? arguments + std::strlen(arguments) + 1 : "");
    p.argv = {const_cast<char*>(argv0)};
    for (std::string& word : p.words) p.argv.push_back(word.data());
    p.argv.push_back(nullptr);
    if (environment != nullptr) p.envp = environment_vector(environment);
    p.files = candidates(p.path);
    for (const std::string& file : p.files) p.paths.push_back(file.c_str());
    plan = child_plan{p.paths.data(), p.paths.size(),
                      p.argv.data(),  environment != nullptr ? p.envp.data() : environ,
                      open_limit(),   -1};
    return 0;
}

// Starts the planned child; on failure reaps what was made and names the program.
int start_planned(child_plan& plan, const prepared_start& p, char* fail_name, std::size_t fail_size,
                  const char* program, pid_t* pid) {
    keep_child_status();
    *pid = -1;
    int rc = start_running(plan, pid);
    if (rc == 0) return 0;
    if (*pid > 0) svc_retry([&] { return waitpid(*pid, nullptr, 0); });
    copy_name(fail_name, fail_size, program);
    return svc_failure(*pid > 0 ? "execve" : "clone", p.path, rc);
}

void close_if_open(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

int dos_exec_pgm(char* fail_name, std::size_t fail_size, int flags, const char* arguments,
                 const char* environment, exec_result* result, const char* program) {
    prepared_start p;
    child_plan plan{};
    if (int rc = prepare(program, arguments, environment, p, plan)) return rc;
    if (flags != EXEC_SYNC) return svc_failure("execve", p.path, EINVAL);
    pid_t pid;
    if (int rc = start_planned(plan, p, fail_name, fail_size, program, &pid)) return rc;
    return wait_for(pid, result, p.path);
}

int svc_start_program(const program_start& start, program_child* child, char* fail_name,
                      std::size_t fail_size) {
    *child = program_child{};
    prepared_start p;
    child_plan plan{};
    if (int rc = prepare(start.program, start.arguments, start.environment, p, plan)) return rc;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return svc_failure("pipe2", p.path, errno);
    const int input = svc_retry([] { return open("/dev/null", O_RDONLY | O_CLOEXEC); });
    if (input < 0) {
        const int rc = svc_failure("open", "/dev/null", errno);
        close(output[0]);
        close(output[1]);
        return rc;
    }
    plan.input = input;
    plan.output = output[1];
    plan.directory = start.directory;
    if (start.priority_class >= 0)
        svc_plan_priority(start.priority_class, start.priority_value, &plan.priority);
    plan.die_with_parent = true;
    plan.parent = getpid();
    pid_t pid;
    int rc = start_planned(plan, p, fail_name, fail_size, start.program, &pid);
    close(input);
    close(output[1]);
    if (rc != 0) {
        close(output[0]);
        return rc;
    }
    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    child->pid = pid;
    child->output = output[0];
    child->priority_error = plan.priority_error;
    // The child is not reaped before its pidfd says so, so the id cannot be
    // reused meanwhile.
    child->pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (child->pidfd < 0) child->pidfd = -1;
    return 0;
}

int svc_reap_program(program_child* child, exec_result* result) {
    if (child->pid <= 0) return svc_failure("waitid", "program", ECHILD);
    siginfo_t info{};
    if (svc_retry([&] { return waitid(P_PID, id_t(child->pid), &info, WEXITED | WNOWAIT | WNOHANG); }) < 0)
        return svc_failure("waitid", "program", errno);
    if (info.si_pid == 0) return EAGAIN;
    note_ended(child->pid);
    int status;
    if (svc_retry([&] { return waitpid(child->pid, &status, 0); }) < 0)
        return svc_failure("waitpid", "program", errno);
    fill_result(status, result);
    child->pid = -1;
    close_if_open(child->pidfd);
    return 0;
}

int svc_read_output(int output, void* buffer, std::size_t size, std::size_t* got) {
    *got = 0;
    const ssize_t n = svc_retry([&] { return read(output, buffer, size); });
    if (n < 0) return errno == EAGAIN ? EAGAIN : svc_failure("read", "program output", errno);
    *got = std::size_t(n);
    return 0;
}

void svc_close_output(program_child* child) { close_if_open(child->output); }

int svc_signal_program(const program_child& child, int signal) {
    if (child.pid <= 0) return svc_failure("kill", "program", ESRCH);
    std::lock_guard<std::mutex> lock(running_mutex);
    if (kill(-child.pid, signal) != 0) return svc_failure("kill", "program group", errno);
    return 0;
}

int svc_signal_programs(int signal) {
    std::lock_guard<std::mutex> lock(running_mutex);
    return signal_running(signal);
}

int svc_end_programs(int signal) {
    std::lock_guard<std::mutex> lock(running_mutex);
    programs_ended = true;
    return signal_running(signal);
}

namespace {

// What /proc tells of a process: its group, owner and start (seconds since
// 1970 on the clock of svc_time_now). False when it is gone.
struct process_facts {
    pid_t group;
    uid_t owner;
    int64_t started;
};

int64_t boot_time() {
    std::FILE* file = std::fopen("/proc/stat", "re");
    if (file == nullptr) return 0;
    char line[256];
    long long btime = 0;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::sscanf(line, "btime %lld", &btime) == 1) break;
    std::fclose(file);
    return btime;
}

bool facts_of(const char* pid, int64_t booted, process_facts* facts) {
    const std::string dir = std::string("/proc/") + pid;
    struct stat owner;
    if (stat(dir.c_str(), &owner) != 0) return false;
    std::FILE* file = std::fopen((dir + "/stat").c_str(), "re");
    if (file == nullptr) return false;
    char text[1024];
    const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    // Fields after the command's closing parenthesis: state (3), ppid, pgrp (5), ... starttime (22).
    const char* after = std::strrchr(text, ')');
    if (after == nullptr) return false;
    long long group = 0;
    unsigned long long start_ticks = 0;
    if (std::sscanf(after + 2,
                    "%*c %*d %lld %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &group, &start_ticks) != 2)
        return false;
    *facts = {pid_t(group), owner.st_uid,
              booted + int64_t(start_ticks / unsigned(sysconf(_SC_CLK_TCK))) + svc_clock_shift_ms() / 1000};
    return true;
}

}  // namespace

int svc_end_stale_group(int group, int64_t started) {
    if (group <= 1) return 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    const int64_t booted = boot_time();
    int members = 0;
    bool ours = true;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        process_facts facts;
        if (!facts_of(entry->d_name, booted, &facts) || facts.group != group) continue;
        ++members;
        // Started before the run, or another user's: the group id was reused.
        if (facts.owner != geteuid() || facts.started < started - 1) ours = false;
    }
    closedir(proc);
    if (members == 0 || !ours) return 0;
    return kill(-group, SIGKILL) == 0 ? members : 0;
}

std::vector<int> svc_running_programs() {
    std::lock_guard<std::mutex> lock(running_mutex);
    std::vector<int> pids;
    for (pid_t pid : running)
        if (pid != 0) pids.push_back(int(pid));
    return pids;
}
