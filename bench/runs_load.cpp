// The end-to-end driver for the run commands: a real agent with 10,000
// events, each with runs in its history, timed through the real
// `skedo status` (all events), `skedo list` and `skedo history -n 100` (one
// event), as a person or a script runs them; and `crontab -l` of as many
// lines in the same run, the yardstick of `list`.
//   runs_load [--events N] [--json FILE]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/run_history.h"
#include "bench/bench_data.h"

namespace {

namespace fs = std::filesystem;

// Reads the monotonic clock, so setting the system time during a run cannot distort a measurement.
// The value has no meaning by itself; use the difference of two.
double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Sorts its own copy, so the caller's samples keep their order. The vector must hold at least one
// sample. The rounds used here are odd (5, 11, 21), so the index is the true middle: 21 samples
// give index 10. An even count would give the upper of the two middle ones.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Resolves the link to the running binary, so skedo and skedoba are found beside this driver
// whatever the working directory.
std::string program_dir() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

// Runs a program of the build with the home's environment, output to
// /dev/null; its exit status, or -1.
int run_program(const std::string& home, const std::vector<std::string>& arguments, bool quiet = false) {
    pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the driver's own environment stays as it was.
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("TZ", "UTC0", 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        if (quiet) dup2(null_fd, 2);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No PATH search: the first argument must be the program's path.
        execv(argv[0], argv.data());
        // Reached only when execv fails. `_exit` leaves stdio buffers copied from the parent
        // unflushed, and 127 reaches the caller as a failure.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Median seconds of `rounds` runs of the skedo command.
double time_skedo(const std::string& home, const std::vector<std::string>& arguments, int rounds) {
    std::vector<std::string> command{program_dir() + "/skedo"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        // A sample covers fork, exec, the command itself and the wait for its end, as a shell user
        // would feel it.
        const double start = now_seconds();
        if (run_program(home, command) != 0) {
            std::fprintf(stderr, "runs_load: skedo %s failed\n", arguments[0].c_str());
            std::exit(1);
        }
        samples.push_back(now_seconds() - start);
    }
    return median(samples);
}

// Runs lie one day apart and their outcome follows from the number alone, so every load is the
// same. Run 14 starts at 1,701,209,600 and, being a multiple of 7, ends as RUN_STATUS with 1; run
// 10 ends as RUN_OK but passes true for the flag.
void record(const std::string& name, int run) {
    const int64_t t = 1'700'000'000 + int64_t(run) * 86400;
    const int64_t id = hist_record_start(name.c_str(), t, t, run % 10 == 0, nullptr);
    hist_record_end(id, t + 5, run % 7 == 0 ? RUN_STATUS : RUN_OK, run % 7 == 0 ? 1 : 0, -1);
}

// The database of `events` load events and a history with 9 runs of each
// and 100 of the one `history` asks for, within the bound of 100,000 runs.
void prepare(const std::string& home, int events) {
    const std::string dir = home + "/data/skedo";
    fs::create_directories(dir);
    fs::create_directories(home + "/run");
    // A runtime directory must be open to its owner only, whatever the umask left.
    chmod((home + "/run").c_str(), 0700);
    std::ofstream(dir + "/skedo.db") << bench_database_text(events);
    hist_open((dir + "/skedo.db.history").c_str());
    // Runs outside, events inside: the rows go in by time with the events interleaved, as an agent
    // would add them.
    for (int run = 0; run < 9; ++run)
        for (int e = 0; e < events; ++e) record(bench_load_name(e), run);
    // Continues at 9, so this event ends with 100 runs. With 10,000 events that makes 90,000 + 91
    // = 90,091 rows.
    for (int run = 9; run < 100; ++run) record(bench_load_name(events / 2), run);
    // Closed before main forks, since an SQLite connection must not be carried into a child
    // process.
    hist_close();
}

// Median seconds of `rounds` runs of `crontab -l` with a crontab of `lines`
// job lines, or -1 when crontab is not installed. The user's own crontab is
// put back afterwards (or removed again when there was none).
double time_crontab_list(const std::string& home, int lines, int rounds) {
    if (std::system("command -v crontab >/dev/null 2>&1") != 0) return -1;
    const std::string saved = home + "/crontab.saved", table = home + "/crontab.bench";
    const bool had_one = std::system(("crontab -l > " + saved + " 2>/dev/null").c_str()) == 0;
    {
        std::ofstream out(table);
        for (int i = 0; i < lines; ++i)
            out << i % 60 << " " << i % 24 << " * * 1-5 /usr/local/bin/job-" << i << " --quiet\n";
    }
    if (std::system(("crontab " + table).c_str()) != 0) return -1;
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const double start = now_seconds();
        if (run_program(home, {"/usr/bin/crontab", "-l"}) != 0) return -1;
        samples.push_back(now_seconds() - start);
    }
    if (std::system(had_one ? ("crontab " + saved).c_str() : "crontab -r") != 0)
        std::fprintf(stderr, "runs_load: the crontab before the benchmark is in %s\n", saved.c_str());
    return median(samples);
}

}  // namespace

int main(int argc, char** argv) {
    int events = 10000;
    std::string json;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--events") == 0)
            events = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--json") == 0)
            json = argv[i + 1];
    }
    const std::string home =
        fs::temp_directory_path().string() + "/skedo-runs-load-" + std::to_string(getpid());
    std::printf("runs_load: %d events with 9 runs each in the history, one with 100\n", events);
    prepare(home, events);
    pid_t agent = fork();
    if (agent == 0) {
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("TZ", "UTC0", 1);
        const std::string program = program_dir() + "/skedoba";
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Ready once `skedo list` answers.
    while (run_program(home, {program_dir() + "/skedo", "list"}, true) != 0) usleep(10000);
    const double status_all = time_skedo(home, {"status"}, 11);
    const double status_json = time_skedo(home, {"status", "--json"}, 11);
    const double list = time_skedo(home, {"list"}, 21);
    const double crontab_list = time_crontab_list(home, events, 21);
    const double history = time_skedo(home, {"history", "-n", "100", bench_load_name(events / 2)}, 21);
    // While another event's program runs (it sleeps 10 s), with a GET waiting
    // behind it on the first socket.
    const std::string sleeper = bench_load_name(0);
    std::ofstream(home + "/sleeper.ev") << "Event: sleeper\nAction-spec: \"sleep 10\"\nHour: 3\n";
    run_program(home, {program_dir() + "/skedo", "add", home + "/sleeper.ev"});
    run_program(home, {program_dir() + "/skedo", "run", "sleeper"});
    usleep(300000);
    pid_t waiting_get = fork();
    if (waiting_get == 0) {
        run_program(home, {program_dir() + "/skedo", "show", "sleeper"});
        _exit(0);
    }
    const double status_during = time_skedo(home, {"status", "sleeper"}, 11);
    const double history_during = time_skedo(home, {"history", sleeper}, 11);
    waitpid(waiting_get, nullptr, 0);
    kill(agent, SIGTERM);
    waitpid(agent, nullptr, 0);
    fs::remove_all(home);

    std::printf("  %-40s %10.1f ms   target < 50 ms\n", "skedo status, all events", status_all * 1e3);
    std::printf("  %-40s %10.1f ms   target < 50 ms\n", "skedo status --json, all events", status_json * 1e3);
    std::printf("  %-40s %10.1f ms   target < 2 x crontab -l\n", "skedo list, all events", list * 1e3);
    if (crontab_list > 0)
        std::printf("  %-40s %10.1f ms   (skedo list: %.2f times it)\n", "crontab -l, as many lines",
                    crontab_list * 1e3, list / crontab_list);
    else
        std::printf("  crontab -l: not installed (the cron package), not measured\n");
    std::printf("  %-40s %10.1f ms   target < 20 ms\n", "skedo history -n 100", history * 1e3);
    std::printf("  %-40s %10.1f ms   target < 100 ms\n", "skedo status NAME, a program running",
                status_during * 1e3);
    std::printf("  %-40s %10.1f ms   target < 100 ms\n", "skedo history NAME, a program running",
                history_during * 1e3);
    if (!json.empty())
        std::ofstream(json) << "[\n  {\"measure\": \"skedo status\", \"ms\": " << status_all * 1e3
                            << "},\n  {\"measure\": \"skedo status --json\", \"ms\": " << status_json * 1e3
                            << "},\n  {\"measure\": \"skedo list\", \"ms\": " << list * 1e3
                            << "},\n  {\"measure\": \"crontab -l\", \"ms\": " << crontab_list * 1e3
                            << "},\n  {\"measure\": \"skedo history -n 100\", \"ms\": " << history * 1e3
                            << "},\n  {\"measure\": \"skedo status NAME while a program runs\", \"ms\": "
                            << status_during * 1e3
                            << "},\n  {\"measure\": \"skedo history NAME while a program runs\", \"ms\": "
                            << history_during * 1e3 << "}\n]\n";
    return 0;
}
