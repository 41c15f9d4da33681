// Program start: the argument block split into words, a child made with clone
// and exec (in a process group of its own, every signal at its default, an
// empty mask, no descriptor but the standard three, its priority and working
// directory set before the exec, which a report pipe confirms), a watched
// start (a pidfd and an output pipe for the caller's event loop; begun and
// finished apart, so that children exec side by side), and exit codes that
// keep a death by signal apart from a normal exit. The caller keeps the
// programs it started (the agent's agent/runs.cpp).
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
#include <memory>
#include <string>
#include <vector>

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

// ---- The child -------------------------------------------------------------------
// The kernel's signal set: the C library's sigset_t is larger, and the C
// library's own calls refuse its reserved signals (32 and 33), which a child
// of a threaded parent may inherit as ignored. Raw system calls reach them all.
constexpr int KERNEL_SIGNALS = 64;
constexpr std::size_t KERNEL_SIGSET_SIZE = KERNEL_SIGNALS / 8;
constexpr std::size_t CHILD_STACK_SIZE = 64 * 1024;

// What the child needs, prepared by the parent: the child shares the parent's
// memory until it execs, so it only reads this.
struct child_plan {
    const char* const* paths;  // the candidates to exec, in order: a plain
    std::size_t path_count;    // array, so that the child calls no library code
    char* const* argv;
    char* const* envp;
    int close_limit;     // descriptors to close when close_range is missing
    int report_fd = -1;  // where the child writes its two errors; closed by its exec
    // A watched start: standard input from `input`, output and error to
    // `output` (-1 each: the caller's own), the working directory, the
    // priority, and SIGKILL when the thread that started it ends.
    int input = -1;
    int output = -1;
    const char* directory = nullptr;
    svc_priority_plan priority{};
    bool die_with_parent = false;
    pid_t parent = 0;
    int error = 0;           // read from the report: no exec succeeded
    int priority_error = 0;  // read from the report: the priority could not be had
};

// The child's system calls return the error as a negative number and leave
// errno alone: errno lies in the parent thread's memory, and the parent runs
// on while its children go to their exec.
#if defined(__x86_64__)
#define CHILD_RAW_CALLS 1
__attribute__((no_sanitize("address", "undefined", "thread"))) inline long child_call(long number, long a = 0,
                                                                                      long b = 0, long c = 0,
                                                                                      long d = 0) {
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                 : "rcx", "r11", "memory");
    return result;
}
#elif defined(__aarch64__)
#define CHILD_RAW_CALLS 1
__attribute__((no_sanitize("address", "undefined", "thread"))) inline long child_call(long number, long a = 0,
                                                                                      long b = 0, long c = 0,
                                                                                      long d = 0) {
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
}
#else
// Elsewhere the library's call, which sets errno: the parent then waits for
// each child's exec (CLONE_VFORK), so nothing of its own runs meanwhile.
#define CHILD_RAW_CALLS 0
__attribute__((no_sanitize("address", "undefined", "thread"))) inline long child_call(long number, long a = 0,
                                                                                      long b = 0, long c = 0,
                                                                                      long d = 0) {
    const long result = syscall(number, a, b, c, d);
    return result == -1 ? -errno : result;
}
#endif

// Whether an exec error means "try the next directory of PATH", as the shell does.
__attribute__((no_sanitize("address", "undefined", "thread"))) bool try_next_path(int error) {
    return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT ||
           error == EACCES;
}

// Runs in the child, on its own stack and in the parent's memory: only raw
// system calls, no allocation, no lock, and nothing a sanitizer's runtime
// would record as the parent thread's doing. A zeroed kernel sigaction is
// SIG_DFL with no flags and an empty mask on every layout the kernel uses.
// The errors go to the report pipe: the priority's first, then, when no
// exec succeeded, the exec's.
__attribute__((no_sanitize("address", "undefined", "thread"))) int child_main(void* argument) {
    const auto* plan = static_cast<const child_plan*>(argument);
    child_call(SYS_setpgid, 0, 0);
    if (plan->die_with_parent) {
        child_call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0);
        if (child_call(SYS_getppid) != plan->parent) child_call(SYS_exit_group, 127);  // gone already
    }
    const unsigned char default_action[64] = {};
    for (long sig = 1; sig <= KERNEL_SIGNALS; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            child_call(SYS_rt_sigaction, sig, long(default_action), 0, long(KERNEL_SIGSET_SIZE));
    const uint64_t no_signals = 0;
    child_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&no_signals), 0, long(KERNEL_SIGSET_SIZE));
    // Everything is opened close-on-exec; this also covers descriptors that
    // some library opened without it.
    if (plan->input >= 0) child_call(SYS_dup3, plan->input, 0, 0);
    if (plan->output >= 0) {
        child_call(SYS_dup3, plan->output, 1, 0);
        child_call(SYS_dup3, plan->output, 2, 0);
    }
    int priority_error = 0;
    if (plan->priority.change) {
        const svc_priority_plan& p = plan->priority;
        struct {
            int priority;
        } param{p.rt_priority};
        long rc = 0;
        if (p.set_policy) rc = child_call(SYS_sched_setscheduler, 0, p.policy, long(&param));
        if (rc == 0 && p.set_nice) rc = child_call(SYS_setpriority, PRIO_PROCESS, 0, p.nice);
        priority_error = int(-rc);
    }
    const int keep = plan->report_fd;  // close-on-exec: the exec closes it
    if (keep >= 0) child_call(SYS_write, keep, long(&priority_error), sizeof priority_error);
    if (keep < 0 ? child_call(SYS_close_range, 3, long(~0u), 0) != 0
                 : (keep > 3 && child_call(SYS_close_range, 3, keep - 1, 0) != 0) ||
                       child_call(SYS_close_range, keep + 1, long(~0u), 0) != 0)
        for (int fd = 3; fd < plan->close_limit; ++fd)
            if (fd != keep) child_call(SYS_close, fd);
    int error = ENOENT;
    bool denied = false;
    long rc = plan->directory == nullptr ? 0 : child_call(SYS_chdir, long(plan->directory));
    const bool in_place = rc == 0;
    if (!in_place) error = int(-rc);
    for (std::size_t i = 0; in_place && i < plan->path_count; ++i) {
        rc = child_call(SYS_execve, long(plan->paths[i]), long(plan->argv), long(plan->envp));
        error = int(-rc);
        if (error == EACCES) denied = true;
        if (!try_next_path(error)) break;
    }
    error = in_place && denied && try_next_path(error) ? EACCES : error;
    if (keep >= 0) child_call(SYS_write, keep, long(&error), sizeof error);
    child_call(SYS_exit_group, 127);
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

// A child made and not yet known to have exec'd: the stack it runs on in the
// parent's memory (null when it was forked) and the read end of its report.
struct child_in_flight {
    pid_t pid = -1;
    void* stack = nullptr;
    int report = -1;
};

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer loses track of the agent's threads when a child runs
// in the agent's memory, so its builds fork instead. The pid, or -1 with errno.
pid_t make_child(child_plan& plan, child_in_flight&) {
    const pid_t pid = fork();
    if (pid == 0) child_main(&plan);
    return pid;
}
#else
// Makes the child in the parent's memory, on a stack of its own. Every
// signal is blocked in the calling thread meanwhile, so that the child
// starts with all of them blocked and no handler of the agent runs in it
// before it has set them to their defaults. Where the child's calls leave
// errno alone the thread goes on at once (the child's report tells of its
// exec), else it waits (CLONE_VFORK) until the child has exec'd or given up.
// The pid, or -1 with errno.
pid_t make_child(child_plan& plan, child_in_flight& flight) {
    flight.stack = mmap(nullptr, CHILD_STACK_SIZE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (flight.stack == MAP_FAILED) {
        flight.stack = nullptr;
        return -1;
    }
    const uint64_t all_signals = ~uint64_t(0);
    uint64_t old_mask = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all_signals, &old_mask, KERNEL_SIGSET_SIZE);
    const int flags = CLONE_VM | SIGCHLD | (CHILD_RAW_CALLS ? 0 : CLONE_VFORK);
    pid_t pid = clone(child_main, static_cast<char*>(flight.stack) + CHILD_STACK_SIZE, flags, &plan);
    const int error = errno;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old_mask, nullptr, KERNEL_SIGSET_SIZE);
    errno = error;
    return pid;
}
#endif

// Makes the child with a report pipe. 0, or the error of the start (nothing
// was made).
int begin_running(child_plan& plan, child_in_flight& flight) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    plan.report_fd = report[1];
    int rc = svc_fault(SVC_SPAWN);
    if (rc == 0) {
        flight.pid = make_child(plan, flight);
        if (flight.pid < 0) rc = errno;
    }
    close(report[1]);
    if (rc != 0) {
        close(report[0]);
        if (flight.stack != nullptr) munmap(flight.stack, CHILD_STACK_SIZE);
        flight = child_in_flight{};
        return rc;
    }
    // The parent sets the group too, so that a signal to the group reaches a
    // child that has not yet set it itself (fails harmlessly once it has exec'd).
    setpgid(flight.pid, flight.pid);
    flight.report = report[0];
    return 0;
}

// Waits for the child's report: its end comes with the exec or the child's
// end, after which the child no longer uses the parent's memory. 0, or the
// error of a start that failed (the child is then reaped).
int finish_running(child_plan& plan, child_in_flight& flight) {
    int errors[2] = {0, 0};  // the priority's, then the exec's
    std::size_t got = 0;
    while (got < sizeof errors) {
        const ssize_t n = svc_retry(
            [&] { return read(flight.report, reinterpret_cast<char*>(errors) + got, sizeof errors - got); });
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(flight.report);
    flight.report = -1;
    if (flight.stack != nullptr) munmap(flight.stack, CHILD_STACK_SIZE);
    flight.stack = nullptr;
    if (got >= sizeof(int)) plan.priority_error = errors[0];
    if (got == sizeof errors) plan.error = errors[1];
    if (plan.error == 0) return 0;
    svc_retry([&] { return waitpid(flight.pid, nullptr, 0); });
    return plan.error;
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

// Makes the planned child; on failure names the program.
int begin_planned(child_plan& plan, child_in_flight& flight, const prepared_start& p, char* fail_name,
                  std::size_t fail_size, const char* program) {
    keep_child_status();
    const int rc = begin_running(plan, flight);
    if (rc == 0) return 0;
    copy_name(fail_name, fail_size, program);
    return svc_failure("clone", p.path, rc);
}

// Waits for the planned child's exec; on failure (the child reaped) names the program.
int finish_planned(child_plan& plan, child_in_flight& flight, const prepared_start& p, char* fail_name,
                   std::size_t fail_size, const char* program) {
    const int rc = finish_running(plan, flight);
    if (rc == 0) return 0;
    copy_name(fail_name, fail_size, program);
    return svc_failure("execve", p.path, rc);
}

void close_if_open(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The length of a block of strings ended by an empty one ("A\0B\0\0"), its
// last NUL included.
std::size_t block_length(const char* block) {
    const char* at = block;
    while (*at != '\0') at += std::strlen(at) + 1;
    return std::size_t(at - block) + 1;
}

}  // namespace

// A watched start between the making of its child and its exec: the
// copies of what the caller gave, which the child reads, the plan and the
// child's descriptors.
struct program_launch {
    std::string program;
    std::string arguments;
    std::string environment;
    std::string directory;
    bool own_environment = false;
    bool own_directory = false;
    prepared_start p;
    child_plan plan{};
    child_in_flight flight;
    int output = -1;  // the read end of the program's output
};

int svc_begin_program(const program_start& start, program_launch** launch, char* fail_name,
                      std::size_t fail_size) {
    *launch = nullptr;
    auto l = std::make_unique<program_launch>();
    l->program = start.program;
    if (start.arguments != nullptr) l->arguments.assign(start.arguments, block_length(start.arguments));
    l->own_environment = start.environment != nullptr;
    if (l->own_environment) l->environment.assign(start.environment, block_length(start.environment));
    l->own_directory = start.directory != nullptr;
    if (l->own_directory) l->directory = start.directory;
    prepared_start& p = l->p;
    child_plan& plan = l->plan;
    if (int rc = prepare(l->program.c_str(), start.arguments != nullptr ? l->arguments.c_str() : nullptr,
                         l->own_environment ? l->environment.c_str() : nullptr, p, plan))
        return rc;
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
    plan.directory = l->own_directory ? l->directory.c_str() : nullptr;
    if (start.priority_class >= 0)
        svc_plan_priority(start.priority_class, start.priority_value, &plan.priority);
    plan.die_with_parent = true;
    plan.parent = getpid();
    const int rc = begin_planned(plan, l->flight, p, fail_name, fail_size, l->program.c_str());
    // The child has its own copies. The plan stays as it is: the child reads
    // it until its exec.
    close(input);
    close(output[1]);
    if (rc != 0) {
        close(output[0]);
        return rc;
    }
    l->output = output[0];
    *launch = l.release();
    return 0;
}

int svc_finish_program(program_launch* launch, program_child* child, char* fail_name, std::size_t fail_size) {
    const std::unique_ptr<program_launch> l(launch);
    *child = program_child{};
    const int rc = finish_planned(l->plan, l->flight, l->p, fail_name, fail_size, l->program.c_str());
    if (rc != 0) {
        close(l->output);
        return rc;
    }
    const int output = l->output;
    fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
    child->pid = l->flight.pid;
    child->output = output;
    child->priority_error = l->plan.priority_error;
    // The child is not reaped before its pidfd says so, so the id cannot be
    // reused meanwhile.
    child->pidfd = int(syscall(SYS_pidfd_open, l->flight.pid, 0));
    if (child->pidfd < 0) child->pidfd = -1;
    return 0;
}

int svc_reap_program(program_child* child, exec_result* result) {
    if (child->pid <= 0) return svc_failure("waitid", "program", ECHILD);
    siginfo_t info{};
    if (svc_retry([&] { return waitid(P_PID, id_t(child->pid), &info, WEXITED | WNOWAIT | WNOHANG); }) < 0)
        return svc_failure("waitid", "program", errno);
    if (info.si_pid == 0) return EAGAIN;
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
    if (kill(-child.pid, signal) != 0) return svc_failure("kill", "program group", errno);
    return 0;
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

int svc_end_stale_group(int group, int64_t started, bool* runs_on) {
    if (runs_on != nullptr) *runs_on = false;
    if (group <= 1) return 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    const int64_t booted = boot_time();
    int members = 0;
    bool reused = false, foreign = false;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        process_facts facts;
        if (!facts_of(entry->d_name, booted, &facts) || facts.group != group) continue;
        ++members;
        // Started before the run: the group id was reused.
        if (facts.started < started - 1) reused = true;
        // Another user's since the run: a set-user-ID program of it (sudo,
        // say), which the kernel spared the agent's end.
        if (facts.owner != geteuid()) foreign = true;
    }
    closedir(proc);
    if (members == 0 || reused) return 0;
    if (foreign) {
        if (runs_on != nullptr) *runs_on = true;
        return 0;
    }
    return kill(-group, SIGKILL) == 0 ? members : 0;
}

bool svc_group_alive(int group) { return group > 1 && (kill(-group, 0) == 0 || errno == EPERM); }
