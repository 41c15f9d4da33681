// A program's output at the speed of a pipe: a writer of 200 MB to standard
// output, run by hand under an agent with /JOBS=1 (its output streamed into
// the log), against the same writer piped into `cat` writing a file in the
// same directory, in the same run. Wall time and the CPU time of the agent
// (or of cat) per 100 MB, the median of the rounds.
//   output_load [--dir DIR] [--megabytes N] [--rounds N] [--also SKEDOBA]
// --also times another agent binary beside the one of this build (an older
// build, for a before-and-after in one run).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_agent.h"
#include "common/alloc.h"
#include "event/event.h"
#include "protocol/message.h"
#include "protocol/runs.h"

namespace fs = std::filesystem;

namespace {

struct sample {
    double seconds;
    double cpu_seconds;  // of the agent, or of cat
};

struct options {
    std::string dir = "/var/tmp/skedo-output-load";
    long long megabytes = 200;
    int rounds = 3;
    std::vector<std::string> also;
};

double rusage_seconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The writer, as the event's action and as the pipe's first program.
std::string writer_bytes(const options& o) { return std::to_string(o.megabytes * 1000 * 1000); }

// `head -c N /dev/zero | cat > file`, timed; cat's CPU time from its rusage.
sample cat_round(const options& o) {
    const std::string out = o.dir + "/cat.out";
    const std::string bytes = writer_bytes(o);
    int ends[2];
    if (pipe(ends) != 0) std::exit(1);
    const double start = bench_now_seconds();
    const pid_t writer = fork();
    if (writer == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        execlp("head", "head", "-c", bytes.c_str(), "/dev/zero", static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t cat = fork();
    if (cat == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(ends[0], 0);
        dup2(fd, 1);
        close(ends[0]);
        close(ends[1]);
        execlp("cat", "cat", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    close(ends[1]);
    rusage usage{};
    int status = 0;
    waitpid(writer, &status, 0);
    wait4(cat, &status, 0, &usage);
    const double took = bench_now_seconds() - start;
    std::remove(out.c_str());
    return {took, rusage_seconds(usage)};
}

// User and system time of a running process, from /proc.
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long long file_size(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Whether the log past `from` ends with the status line of a run.
bool run_ended(const std::string& log, long long from) {
    const long long size = file_size(log);
    if (size <= from) return false;
    const int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
    char tail[256];
    const long long room = static_cast<long long>(sizeof tail - 1);
    const long long at = size - room > from ? size - room : from;
    const ssize_t got = pread(fd, tail, sizeof tail - 1, off_t(at));
    close(fd);
    // The output before it may hold NUL bytes.
    const char* line = "Program terminated with status";
    return got > 0 && memmem(tail, std::size_t(got), line, std::strlen(line)) != nullptr;
}

uint16_t transact(const bench_agent& agent, unsigned char* request, int length, unsigned char* reply) {
    return bench_transact("output_load", agent.socket_path, request, length, reply);
}

// The writer's event, due at a minute half an hour away, so that only the
// runs by hand run it.
void add_writer(const bench_agent& agent, const options& o) {
    const std::time_t later = std::time(nullptr) + 30 * 60;
    std::tm utc{};
    gmtime_r(&later, &utc);
    event_reset();
    event_name("writer");
    event_action(("head -c " + writer_bytes(o) + " /dev/zero").c_str());
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    event_hour(int16_t(utc.tm_hour));
    event_minute(int16_t(utc.tm_min));
    const owned<event> ev = event_make();
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    if (transact(agent, request, request_add(request, ev.get()), reply) != RP_OK) {
        std::fprintf(stderr, "output_load: add refused: %s\n", reply_text(reply));
        std::exit(1);
    }
}

// One run by hand of the writer, until its status line is in the log.
sample agent_round(const bench_agent& agent, const std::string& log) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    const long long from = file_size(log);
    const double cpu_before = process_cpu_seconds(agent.pid);
    const double start = bench_now_seconds();
    if (transact(agent, request, request_named(request, RQ_RUN_NOW, "writer"), reply) != RP_OK) {
        std::fprintf(stderr, "output_load: run refused: %s\n", reply_text(reply));
        std::exit(1);
    }
    while (!run_ended(log, from)) usleep(2000);
    const double took = bench_now_seconds() - start;
    return {took, process_cpu_seconds(agent.pid) - cpu_before};
}

sample median(std::vector<sample> samples) {
    std::vector<double> wall, cpu;
    for (const sample& s : samples) {
        wall.push_back(s.seconds);
        cpu.push_back(s.cpu_seconds);
    }
    return {bench_quantile(wall, 0.5), bench_quantile(cpu, 0.5)};
}

void report(const char* who, const sample& s, const options& o) {
    const double megabytes = double(o.megabytes);
    std::printf("| %s | %.0f MB/s | %.3f s | %.3f s |\n", who, megabytes / s.seconds, s.seconds,
                s.cpu_seconds * 100.0 / megabytes);
}

// A fresh agent of `program` (null: this build's) in its own home under the
// directory, its writer run `rounds` times.
sample time_agent(const options& o, const char* program, const std::string& home) {
    fs::remove_all(home);
    bench_agent_options start{"UTC0", -1, 1, program};
    const bench_agent agent = bench_start_agent(home, start);
    bench_wait_ready("output_load", agent, bench_now_seconds());
    add_writer(agent, o);
    const std::string log = home + "/data/skedo/skedo.log";
    std::vector<sample> samples;
    for (int i = 0; i < o.rounds; ++i) samples.push_back(agent_round(agent, log));
    bench_stop_process(agent.pid);
    fs::remove_all(home);
    return median(samples);
}

options read_options(int argc, char** argv) {
    options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--dir")
            o.dir = argv[i + 1];
        else if (flag == "--megabytes")
            o.megabytes = std::atoll(argv[i + 1]);
        else if (flag == "--rounds")
            o.rounds = std::atoi(argv[i + 1]);
        else if (flag == "--also")
            o.also.push_back(argv[i + 1]);
    }
    if (o.megabytes < 1 || o.rounds < 1) {
        std::fprintf(stderr,
                     "usage: output_load [--dir DIR] [--megabytes N] [--rounds N] [--also SKEDOBA]\n");
        std::exit(2);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = read_options(argc, argv);
    fs::create_directories(o.dir);
    std::vector<sample> cat;
    for (int i = 0; i < o.rounds; ++i) cat.push_back(cat_round(o));
    const sample agent = time_agent(o, nullptr, o.dir + "/agent");
    std::printf("| %lld MB to standard output | speed | wall | CPU per 100 MB |\n|---|---|---|---|\n",
                o.megabytes);
    report("piped into cat, to a file", median(cat), o);
    report("skedoba /JOBS=1, into its log", agent, o);
    for (std::size_t i = 0; i < o.also.size(); ++i) {
        const sample other = time_agent(o, o.also[i].c_str(), o.dir + "/also" + std::to_string(i));
        report(("skedoba /JOBS=1 of " + o.also[i]).c_str(), other, o);
    }
    fs::remove_all(o.dir);
    return 0;
}
