// Starting the real agent in a temporary directory, speaking to it over its
// socket, and reading what it left behind.
#include "support/agent_process.h"

#include "support/test_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs the agent as a child process and observes it from outside, through its socket, output files
// and exit status. An agent_home supplies the directories; spawn_in_home turns them into the
// child's environment and starts it, and agent_process holds the pid until the child is reaped.
// Every reaping sets pid to -1 and stores the status, which the other methods rely on. Most
// waiting goes through wait_until, which polls with a deadline so that a stuck agent can't hang a
// test.
extern char** environ;

namespace {

// "TZ=UTC0" gives "TZ"; an entry without '=' is returned whole.
std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// What systemd gives a service it runs: a suite run from one would have its
// agents talk to the real journal and manager.
bool from_service_manager(const std::string& name) {
    return name == "INVOCATION_ID" || name == "JOURNAL_STREAM" || name == "NOTIFY_SOCKET" ||
           name == "WATCHDOG_USEC" || name == "WATCHDOG_PID";
}

// The test's environment, without the service manager's variables, with
// `overrides` put in by name.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!from_service_manager(name_of(*entry))) env.emplace_back(*entry);
    for (const std::string& override : overrides) {
        std::string name = name_of(override);
        // Removing before adding leaves one entry per name, and of two overrides with the same
        // name the later wins. The service manager filter covers only inherited entries, so an
        // override may still set one of those.
        std::erase_if(env, [&](const std::string& e) { return name_of(e) == name; });
        env.push_back(override);
    }
    return env;
}

// The pointers lead into the strings' own storage: the vector must outlive their use and stay
// unchanged. The closing null is how the new program finds the end of its arguments and
// environment.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Tells one socket file from another at the same path: a new file may reuse
// the inode number of the one it replaced, so its change time counts too.
struct file_identity {
    ino_t inode = 0;
    long long changed_ns = 0;
    bool operator==(const file_identity&) const = default;
};

file_identity socket_identity(const std::string& path) {
    struct stat status;
    // An inode of 0 means that no socket is there; start() depends on this. lstat looks at the
    // path itself, not at what a link leads to.
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
    return {status.st_ino, status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec};
}

// Whether a socket at `path` listens: the kernel's table of Unix sockets
// marks a listening one (__SO_ACCEPTCON, 0x10000, in its flags). A socket
// is bound, and so there, a moment before it listens.
bool socket_listens(const std::string& path) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, bound;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> bound;
        // The path is compared first, so the flags are parsed only for the socket in question. A
        // socket without a path leaves `bound` empty.
        if (bound == path && (std::stoul(flags, nullptr, 16) & 0x10000) != 0) return true;
    }
    return false;
}

}  // namespace

pid_t spawn_in_home(const agent_home& home, const std::string& program,
                    const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                    const std::string& input, const std::string& output, const std::string& error) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> settings{"XDG_DATA_HOME=" + home.data_dir(), "XDG_RUNTIME_DIR=" + home.run_dir(),
                                      "HOME=" + home.root, "TZ=UTC0"};
    // The caller's entries go last, so they replace the defaults above, for example TZ.
    settings.insert(settings.end(), env.begin(), env.end());
    std::vector<std::string> envp = child_environment(settings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order: the three files are opened before the change of directory, so
    // relative paths among them start from the test's own directory.
    posix_spawn_file_actions_addchdir_np(&actions, home.root.c_str());
    std::vector<char*> argp = pointers(argv), envv = pointers(envp);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so `program` must be a path. After a failure the pid's
    // content is unspecified, hence the explicit -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exit_status_of(int wait_status) {
    // SIGKILL (9) gives 137 and SIGTERM (15) gives 143.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}

agent_home::agent_home() {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is not absolute is ignored. mkdtemp replaces the X's in place, so `pattern`
    // holds the real directory afterwards.
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/skedo-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    mkdir(data_dir().c_str(), 0700);
    mkdir(run_dir().c_str(), 0700);
}

agent_home::~agent_home() {
    std::error_code ignored;
    // The error_code form is used because a destructor must not throw when something can't be
    // removed.
    std::filesystem::remove_all(root, ignored);
}

std::string agent_home::data_dir() const { return root + "/data"; }
std::string agent_home::run_dir() const { return root + "/run"; }
std::string agent_home::skedo_dir() const { return data_dir() + "/skedo"; }
std::string agent_home::socket_path() const { return run_dir() + "/skedo/pipe/skedo"; }
std::string agent_home::log() const { return read_text_file(skedo_dir() + "/skedo.log"); }

home_env::home_env(const agent_home& home) {
    const std::pair<const char*, std::string> settings[] = {
        {"XDG_DATA_HOME", home.data_dir()}, {"XDG_RUNTIME_DIR", home.run_dir()}, {"TZ", "UTC0"}};
    for (const auto& [name, value] : settings) {
        const char* old = std::getenv(name);
        // Copied before setenv, which may invalidate the pointer from getenv. was_set keeps an
        // unset variable apart from an empty one, so that the destructor can restore either.
        saved.push_back({name, old != nullptr, old ? old : ""});
        setenv(name, value.c_str(), 1);
    }
    // The C library keeps the zone it has read; without this call, local time could still follow
    // the old TZ.
    tzset();
}

home_env::~home_env() {
    for (const saved_variable& variable : saved) {
        if (variable.was_set)
            setenv(variable.name.c_str(), variable.value.c_str(), 1);
        else
            unsetenv(variable.name.c_str());
    }
    tzset();
}

agent_process::agent_process(agent_home& owner) : home(owner) {}

agent_process::~agent_process() { kill(); }

void agent_process::spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env) {
    status = -1;
    std::string program = SKEDO_BIN_DIR "/skedoba";
    std::vector<std::string> words = arguments;
    // The launcher's words go in front of the agent's own path: launcher {"/L", "a"} with argument
    // "/DB=x" runs /L a <skedoba> /DB=x.
    if (!launcher.empty()) {
        words.insert(words.begin(), program);
        words.insert(words.begin(), launcher.begin() + 1, launcher.end());
        program = launcher[0];
    }
    pid = spawn_in_home(home, program, words, env, "/dev/null", home.root + "/stdout.txt",
                        home.root + "/stderr.txt");
}

bool agent_process::start(const std::vector<std::string>& arguments, const std::vector<std::string>& env) {
    // Taken before the spawn, because a killed agent leaves its socket behind and a file at the
    // path alone proves nothing about the new one.
    file_identity old = socket_identity(home.socket_path());
    spawn(arguments, env);
    if (pid < 0) return false;
    return wait_until([&] {
               // An agent that has ended also stops the wait, to avoid sitting out the timeout;
               // the running() after it turns that case into false.
               if (!running()) return true;
               file_identity now = socket_identity(home.socket_path());
               return now.inode != 0 && !(now == old) && socket_listens(home.socket_path());
           }) &&
           running();
}

int agent_process::wait_exit(int timeout_ms) {
    // Already reaped, here or in running(): the stored status is returned, so asking twice is
    // fine.
    if (pid < 0) return status;
    int wait_status;
    // WNOHANG with polling, since waitpid itself has no timeout.
    bool ended = wait_until([&] { return waitpid(pid, &wait_status, WNOHANG) == pid; }, timeout_ms);
    if (!ended) return -1;
    status = exit_status_of(wait_status);
    // Once reaped, the number may be given to another process; -1 keeps later signals from
    // reaching it.
    pid = -1;
    return status;
}

bool agent_process::running() {
    if (pid < 0) return false;
    int wait_status;
    // A child that has ended is reaped by this call, so its status must be stored here for a later
    // wait_exit.
    if (waitpid(pid, &wait_status, WNOHANG) != pid) return true;
    status = exit_status_of(wait_status);
    pid = -1;
    return false;
}

void agent_process::stop() {
    if (pid < 0) return;
    ::kill(pid, SIGTERM);
    // Exit statuses are never negative, so a result below 0 means the agent outlasted the timeout.
    if (wait_exit() < 0) kill();
}

void agent_process::kill() {
    if (pid < 0) return;
    ::kill(pid, SIGKILL);
    wait_exit();
}

std::string agent_process::stderr_text() const { return read_text_file(home.root + "/stderr.txt"); }
std::string agent_process::stdout_text() const { return read_text_file(home.root + "/stdout.txt"); }

bytes agent_message(uint16_t type, const bytes& body) {
    // The length includes the 4 header bytes: type 4 with body {0, 0} becomes 4 0 6 0 0 0.
    std::size_t length = body.size() + 4;
    bytes message(length);
    message[0] = uint8_t(type);
    message[1] = uint8_t(type >> 8);
    message[2] = uint8_t(length);
    message[3] = uint8_t(length >> 8);
    std::copy(body.begin(), body.end(), message.begin() + 4);
    return message;
}

bytes agent_name_message(uint16_t type, const std::string& name) {
    bytes body(name.begin(), name.end());
    body.push_back(0);
    body.push_back(0);
    return agent_message(type, body);
}

int agent_connect(const agent_home& home) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = home.socket_path();
    // The path needs room for its NUL as well; a deep temporary directory can make it too long.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = -1;
    wait_until(
        [&] {
            // Every attempt gets a new socket, as one whose connect failed can't be relied on for
            // another. SOCK_SEQPACKET keeps message boundaries, so one recv returns one reply.
            fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
            close(fd);
            fd = -1;
            return false;
        },
        2000);
    return fd;
}

bytes agent_request(const agent_home& home, const bytes& message, int timeout_ms) {
    int fd = agent_connect(home);
    if (fd < 0) return {};
    bytes reply;
    // MSG_NOSIGNAL turns a connection the agent has closed into an error; otherwise SIGPIPE would
    // end the test program.
    if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size())) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, timeout_ms) > 0) {
            // Larger than a 512 byte message, so a reply that is too long shows its excess.
            reply.resize(600);
            ssize_t n = recv(fd, reply.data(), reply.size(), 0);
            reply.resize(n > 0 ? std::size_t(n) : 0);
        }
    }
    close(fd);
    return reply;
}

// The first looks come quickly (what a test waits for is often a moment
// away), later ones every 20 ms.
bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        // Checked before the deadline, so the condition is tried at least once even with a timeout
        // of 0, and again after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        // The pauses run 0.5, 1, 2, 4, 8, 16 and then 20 ms.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

int every_minute_runs_ms() {
    const auto now = std::chrono::system_clock::now() + std::chrono::seconds(test_start_shift());
    // At 12:00:45 this is 12:01:00, and the result 15000 + 60000 = 75000. Exactly on a minute the
    // next one still counts, giving 120000.
    const auto next_minute = std::chrono::floor<std::chrono::minutes>(now) + std::chrono::minutes(1);
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(next_minute - now).count()) + 60000;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // For a missing file nothing is inserted and the text stays "".
    text << in.rdbuf();
    return text.str();
}

void write_text_file(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text has been handed to the
    // file before the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}
