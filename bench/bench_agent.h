// What the load drivers share: the clock and quantiles of their samples, one
// request's round trip on an agent's socket, and a real agent started in a
// directory of its own and stopped again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Seconds on the monotonic clock.
double bench_now_seconds();

// The q-quantile (0.5 the median) of the samples, by the nearest rank.
double bench_quantile(std::vector<double> samples, double q);

// One connection: connect, send the request, receive the reply, close.
// The reply's length, or -1.
int bench_round_trip(const std::string& path, const unsigned char* request, int length, unsigned char* reply);

// A request that must be answered: the driver (named `driver` in the
// message) stops when the agent is gone. The reply's type.
uint16_t bench_transact(const char* driver, const std::string& path, const unsigned char* request, int length,
                        unsigned char* reply);

struct bench_agent {
    pid_t pid = -1;
    std::string socket_path;
};

// How an agent is started: its TZ, the processor it is pinned to (-1: any
// processor, not the driver's own pin) and its /JOBS= (0: not given).
struct bench_agent_options {
    const char* tz = "UTC0";
    int cpu = -1;
    int jobs = 0;
    const char* program = nullptr;  // the skedoba to start; null: the one beside the driver
};

// The directory of the running driver, where skedoba and the stamp program lie.
std::string bench_program_dir();

// Starts skedoba with its data and run directories under `home`, which is
// also its HOME and working directory (where its programs run); its own
// output goes to home/agent.out. Returns at once; see bench_wait_ready.
bench_agent bench_start_agent(const std::string& home, const bench_agent_options& options);

// Seconds from `started` until the agent first answers a GET, polling its
// socket; the driver stops when the agent ends meanwhile.
double bench_wait_ready(const char* driver, const bench_agent& agent, double started);

// SIGTERM, and waits for the process to end.
void bench_stop_process(pid_t pid);
