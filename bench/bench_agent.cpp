// What the load drivers share: clock, quantiles, round trips and the agents
// they start.
#include "bench/bench_agent.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "protocol/message.h"

namespace fs = std::filesystem;

double bench_now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double bench_quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    std::size_t rank = std::size_t(q * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

int bench_round_trip(const std::string& path, const unsigned char* request, int length,
                     unsigned char* reply) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    int received = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request, std::size_t(length), MSG_NOSIGNAL) == length)
        received = int(recv(fd, reply, MESSAGE_SIZE, 0));
    close(fd);
    return received;
}

uint16_t bench_transact(const char* driver, const std::string& path, const unsigned char* request, int length,
                        unsigned char* reply) {
    if (bench_round_trip(path, request, length, reply) < HEADER_SIZE) {
        std::fprintf(stderr, "%s: no reply from %s\n", driver, path.c_str());
        std::exit(1);
    }
    return message_type(reply);
}

std::string bench_program_dir() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

bench_agent bench_start_agent(const std::string& home, const bench_agent_options& options) {
    fs::create_directories(home + "/data/skedo");
    fs::create_directories(home + "/run");
    chmod((home + "/run").c_str(), 0700);
    const std::string program =
        options.program != nullptr ? options.program : bench_program_dir() + "/skedoba";
    const std::string out = home + "/agent.out";
    const std::string jobs = "/JOBS=" + std::to_string(options.jobs);
    bench_agent agent;
    agent.socket_path = home + "/run/skedo/pipe/skedo";
    agent.pid = fork();
    if (agent.pid == 0) {
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("TZ", options.tz, 1);
        cpu_set_t cpus;  // one processor, or all: the driver's own pin is not inherited
        CPU_ZERO(&cpus);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (options.cpu < 0 || c == options.cpu) CPU_SET(c, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
        if (chdir(home.c_str()) != 0) _exit(126);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        if (options.jobs > 0)
            execl(program.c_str(), program.c_str(), jobs.c_str(), static_cast<char*>(nullptr));
        else
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return agent;
}

double bench_wait_ready(const char* driver, const bench_agent& agent, double started) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    const int length = request_named(request, RQ_GET, "");
    for (;;) {
        if (bench_round_trip(agent.socket_path, request, length, reply) >= HEADER_SIZE)
            return bench_now_seconds() - started;
        if (waitpid(agent.pid, nullptr, WNOHANG) == agent.pid) {
            std::fprintf(stderr, "%s: the agent ended during start-up\n", driver);
            std::exit(1);
        }
        usleep(200);
    }
}

void bench_stop_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
