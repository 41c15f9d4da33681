// Programs beside the agent, end to end: ten events whose programs take a
// second each, due in the same minute, started by an agent with /JOBS=1 and
// one with /JOBS=10 (and by Debian's cron given the same ten lines, in the
// same minute, where it can run): how long after the minute the 1st, 5th and
// 10th started. Then the round trip of a get and of an add at 1,000 events
// while 0, 1 and 10 programs run, p50 and p99.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_agent.h"
#include "bench/bench_data.h"
#include "common/alloc.h"
#include "protocol/message.h"
#include "protocol/runs.h"

namespace fs = std::filesystem;

namespace {

constexpr int EVENTS_DUE = 10;
constexpr int LOAD_EVENTS = 1000;
constexpr int GETS = 2000;
constexpr int ADDS = 200;
const char* const CRON_FILE = "/etc/cron.d/skedo-bench";

// skedoba with its files under `home` (also its HOME, where programs run),
// TZ=UTC0 and the given /JOBS=; ready once it answers.
bench_agent start_agent(const std::string& home, int jobs) {
    const bench_agent agent = bench_start_agent(home, {"UTC0", -1, jobs});
    bench_wait_ready("jobs_load", agent, bench_now_seconds());
    return agent;
}

uint16_t transact(const std::string& path, const unsigned char* request, int length, unsigned char* reply) {
    return bench_transact("jobs_load", path, request, length, reply);
}

// Adds the new record `ev`.
void add(const bench_agent& agent, const owned<event>& ev) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    if (transact(agent.socket_path, request, request_add(request, ev.get()), reply) != RP_OK) {
        std::fprintf(stderr, "jobs_load: add refused: %s\n", reply_text(reply));
        std::exit(1);
    }
}

owned<event> timed_event(const std::string& name, const std::string& action, int hour, int minute) {
    event_reset();
    event_name(name.c_str());
    event_action(action.c_str());
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    event_hour(int16_t(hour));
    event_minute(int16_t(minute));
    return event_make();
}

// The program every due event runs: it stamps its start, then takes a second.
const char* const JOB = "sh -c \"./stamp stamps; sleep 1\"";

// Seconds after `minute` of each stamp in home/stamps, in order.
std::vector<double> offsets(const std::string& home, time_t minute) {
    std::vector<double> found;
    std::ifstream in(home + "/stamps");
    for (long long ns; in >> ns;) found.push_back(double(ns - minute * 1000000000LL) * 1e-9);
    std::sort(found.begin(), found.end());
    return found;
}

void report_offsets(const char* who, const std::vector<double>& found) {
    if (found.size() < EVENTS_DUE) {
        std::printf("| %s | %zu of %d started |\n", who, found.size(), EVENTS_DUE);
        return;
    }
    std::printf("| %s | %.1f ms | %.1f ms | %.1f ms |\n", who, found[0] * 1e3, found[4] * 1e3,
                found[9] * 1e3);
}

// Debian's cron, given the same ten lines in /etc/cron.d: only as root, and
// installed here when it is missing. The pid of a cron this started, 0 when
// one was running already, -1 when there is none.
pid_t prepare_cron(const std::string& home, time_t minute) {
    if (geteuid() != 0) return -1;
    if (access("/usr/sbin/cron", X_OK) != 0 &&
        std::system("apt-get install -y cron > /dev/null 2>&1 || (apt-get update > /dev/null 2>&1 && "
                    "apt-get install -y cron > /dev/null 2>&1)") != 0)
        return -1;
    std::tm local{};
    localtime_r(&minute, &local);
    std::ofstream lines(CRON_FILE);
    for (int i = 0; i < EVENTS_DUE; ++i)
        lines << local.tm_min << ' ' << local.tm_hour << " * * * root cd " << home
              << " && ./stamp stamps; sleep 1\n";
    lines.close();
    chmod(CRON_FILE, 0644);
    if (std::system("pgrep -x cron > /dev/null") == 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/sbin/cron", "cron", "-f", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void copy_stamp(const std::string& home) {
    fs::create_directories(home);
    fs::copy_file(bench_program_dir() + "/bench_stamp", home + "/stamp",
                  fs::copy_options::overwrite_existing);
}

void start_offsets(const std::string& root) {
    time_t now = std::time(nullptr);
    // The minute after next when the next is too close for the adds and cron's look at its files.
    time_t minute = (now / 60 + 1) * 60;
    if (minute - now < 20) minute += 60;
    std::tm utc{};
    gmtime_r(&minute, &utc);
    const std::string one = root + "/jobs1", ten = root + "/jobs10", cron = root + "/cron";
    for (const std::string& home : {one, ten, cron}) copy_stamp(home);
    const bench_agent agent_one = start_agent(one, 1);
    const bench_agent agent_ten = start_agent(ten, 10);
    for (const bench_agent* agent : {&agent_one, &agent_ten})
        for (int i = 0; i < EVENTS_DUE; ++i)
            add(*agent, timed_event("job " + std::to_string(i), JOB, utc.tm_hour, utc.tm_min));
    const pid_t cron_pid = prepare_cron(cron, minute);
    std::fprintf(stderr, "jobs_load: waiting for %02d:%02d UTC\n", utc.tm_hour, utc.tm_min);
    while (std::time(nullptr) < minute + 15) sleep(1);
    std::printf("| started by | 1st | 5th | 10th |\n|---|---|---|---|\n");
    report_offsets("skedoba /JOBS=1", offsets(one, minute));
    report_offsets("skedoba /JOBS=10", offsets(ten, minute));
    if (cron_pid >= 0) {
        while (offsets(cron, minute).size() < EVENTS_DUE && std::time(nullptr) < minute + 59) sleep(1);
        report_offsets("cron", offsets(cron, minute));
        std::remove(CRON_FILE);
        if (cron_pid > 0) bench_stop_process(cron_pid);
    } else {
        std::printf("| cron | not run (needs root) |\n");
    }
    bench_stop_process(agent_one.pid);
    bench_stop_process(agent_ten.pid);
}

double timed(const bench_agent& agent, const unsigned char* request, int length, uint16_t expected) {
    unsigned char reply[MESSAGE_SIZE];
    const double start = bench_now_seconds();
    const uint16_t type = transact(agent.socket_path, request, length, reply);
    const double took = bench_now_seconds() - start;
    if (type != expected) {
        std::fprintf(stderr, "jobs_load: unexpected reply %u\n", unsigned(type));
        std::exit(1);
    }
    return took;
}

void round_trips(const bench_agent& agent, int running) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    std::vector<double> gets, adds;
    for (int i = 0; i < GETS; ++i) {
        const int length =
            request_named(request, RQ_GET, bench_load_name(int(unsigned(i) * 7919u % LOAD_EVENTS)).c_str());
        gets.push_back(timed(agent, request, length, RP_EVENT));
    }
    for (int i = 0; i < ADDS; ++i) {
        const owned<event> ev = timed_event("added " + std::to_string(i), "/bin/true", 4, i % 60);
        adds.push_back(timed(agent, request, request_add(request, ev.get()), RP_OK));
        transact(agent.socket_path, request, request_named(request, RQ_DEL, event_name_of(ev.get())), reply);
    }
    std::printf("| %d | %.3f ms | %.3f ms | %.3f ms | %.3f ms |\n", running, bench_quantile(gets, 0.5) * 1e3,
                bench_quantile(gets, 0.99) * 1e3, bench_quantile(adds, 0.5) * 1e3,
                bench_quantile(adds, 0.99) * 1e3);
}

// Programs that write a line every tenth of a second, so that the agent's
// loop has their output to read while it serves.
void start_busy(const bench_agent& agent, int from, int to) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    for (int i = from; i < to; ++i)
        if (transact(agent.socket_path, request,
                     request_named(request, RQ_RUN_NOW, ("busy " + std::to_string(i)).c_str()),
                     reply) != RP_OK) {
            std::fprintf(stderr, "jobs_load: run now refused\n");
            std::exit(1);
        }
    usleep(300000);
}

void requests_while_running(const std::string& root) {
    const std::string home = root + "/requests";
    const bench_agent agent = start_agent(home, 10);
    for (int i = 0; i < LOAD_EVENTS; ++i) add(agent, bench_load_event(i));
    for (int i = 0; i < 10; ++i)
        add(agent, timed_event("busy " + std::to_string(i),
                               "sh -c \"while :; do echo tick; sleep 0.1; done\"", 3, 0));
    std::printf("\n| programs running | get p50 | get p99 | add p50 | add p99 |\n|---|---|---|---|---|\n");
    round_trips(agent, 0);
    start_busy(agent, 0, 1);
    round_trips(agent, 1);
    start_busy(agent, 1, 10);
    round_trips(agent, 10);
    bench_stop_process(agent.pid);
}

}  // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
    char pattern[] = "/tmp/skedo-jobs-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string root = pattern;
    start_offsets(root);
    requests_while_running(root);
    if (!keep) fs::remove_all(root);
    return 0;
}
