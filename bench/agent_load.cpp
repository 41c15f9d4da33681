// The end-to-end load driver: starts real agents in a temporary directory and
// times, in one run, a bare socket round trip, the GET round trip, the whole
// get-next chain, one add, start-up and peak memory at 10,000, 100,000 and
// 1,000,000 events, and how late due events start their programs, also those
// added while the scheduler sleeps. The bare server and the agents run pinned
// alike: on the driver's own processor or on another one.
#include <dirent.h>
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_agent.h"
#include "bench/bench_data.h"
#include "common/alloc.h"
#include "common/nocase.h"
#include "database/database.h"
#include "protocol/message.h"

namespace {

namespace fs = std::filesystem;

// ---- Settings ------------------------------------------------------------------------

struct settings {
    int small_events = 10000;
    int large_events = 100000;
    int huge_events = 1000000;  // 0: not measured
    int latency_runs = 60;      // due events timed, spread over at most 30 agents
    int added_runs = 60;        // first runs of events added while the scheduler sleeps
    double chain_budget = 60;   // seconds; a longer chain is extrapolated
    bool keep = false;          // keep the temporary directory
    std::string json;           // also write the table here, when set
};

// ---- Result table ----------------------------------------------------------------------

struct result_row {
    std::string what;
    std::string value;
    std::string reference;  // what the value is held against, with the target
};

std::vector<result_row> results;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string micros(double seconds) { return format("%.1f us", seconds * 1e6); }
std::string millis(double seconds) { return format("%.2f ms", seconds * 1e3); }

void report(const std::string& what, const std::string& value, const std::string& reference) {
    results.push_back({what, value, reference});
    std::printf("  %-64s %12s   %s\n", what.c_str(), value.c_str(), reference.c_str());
    std::fflush(stdout);
}

// The table as a JSON array of {"measure", "value", "reference"}; the texts
// hold no quotes or backslashes.
void write_json(const std::string& path) {
    std::ofstream out(path);
    out << "[\n";
    for (std::size_t i = 0; i < results.size(); ++i)
        out << "  {\"measure\": \"" << results[i].what << "\", \"value\": \"" << results[i].value
            << "\", \"reference\": \"" << results[i].reference << "\"}"
            << (i + 1 < results.size() ? ",\n" : "\n");
    out << "]\n";
}

// ---- Processors --------------------------------------------------------------------------
// A round trip costs less when the server wakes on the client's own
// processor than on another (a wake-up there must cross processors), so the
// driver pins itself to one processor and every server, bare or agent, the
// same way: to that processor or to another, and measures GET in both.

enum pin_mode { PIN_SAME, PIN_OTHER };

const char* pin_name(pin_mode mode) { return mode == PIN_SAME ? "same processor" : "other processor"; }

int client_cpu = -1;
int other_cpu = -1;

int mode_cpu(pin_mode mode) { return mode == PIN_SAME ? client_cpu : other_cpu; }

// Picks the first two processors the driver may use and pins itself to the
// first. With only one, both modes are the same.
void choose_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE && other_cpu < 0; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (client_cpu < 0)
            client_cpu = cpu;
        else
            other_cpu = cpu;
    }
    if (other_cpu < 0) other_cpu = client_cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(client_cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

// Every thread of process `pid` (0: the calling one, before it starts any)
// runs on `cpu` only.
void pin_process(pid_t pid, int cpu) {
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pid == 0) {
        sched_setaffinity(0, sizeof one, &one);
        return;
    }
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') sched_setaffinity(pid_t(std::atoi(entry->d_name)), sizeof one, &one);
    closedir(dir);
}

// ---- Processes ------------------------------------------------------------------------------

// The peak resident size of a process, in bytes, from /proc.
double peak_memory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024;
    return 0;
}

// ---- The bare socket ------------------------------------------------------------------------

// A server that does only what every request needs: accept, read one
// message, send it back, close.
pid_t start_bare_server(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        std::perror("agent_load: bare server");
        std::exit(1);
    }
    pid_t pid = fork();
    if (pid == 0) {
        unsigned char message[MESSAGE_SIZE];
        for (;;) {
            int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ssize_t n = recv(client, message, sizeof message, 0);
            if (n > 0) send(client, message, std::size_t(n), MSG_NOSIGNAL);
            close(client);
        }
    }
    close(fd);
    return pid;
}

// Seconds of one exchange that must be answered; the reply's type in *type.
double timed_transact(const std::string& path, const unsigned char* request, int length, unsigned char* reply,
                      uint16_t* type = nullptr) {
    const double start = bench_now_seconds();
    const uint16_t got = bench_transact("agent_load", path, request, length, reply);
    const double seconds = bench_now_seconds() - start;
    if (type != nullptr) *type = got;
    return seconds;
}

// The bare server, running for the whole driver, and one request for it of
// the size of a GET.
struct bare_reference {
    std::string path;
    pid_t server = -1;
    unsigned char request[MESSAGE_SIZE];
    int length = 0;
};

double bare_trip(bare_reference& bare) {
    unsigned char reply[MESSAGE_SIZE];
    return timed_transact(bare.path, bare.request, bare.length, reply);
}

// Its socket lies as deep as the agents' own, so that finding the path
// costs both the same.
void start_bare(const std::string& root, bare_reference* bare) {
    fs::create_directories(root + "/bare/run/skedo/pipe");
    bare->path = root + "/bare/run/skedo/pipe/skedo";
    bare->server = start_bare_server(bare->path);
    bare->length = request_named(bare->request, RQ_GET, "Task 0000 bare");
    for (pin_mode mode : {PIN_SAME, PIN_OTHER}) {
        pin_process(bare->server, mode_cpu(mode));
        for (int i = 0; i < 2000; ++i) bare_trip(*bare);
        std::vector<double> samples;
        for (int i = 0; i < 20000; ++i) samples.push_back(bare_trip(*bare));
        report(std::string("bare socket round trip, ") + pin_name(mode) + " (median)",
               micros(bench_quantile(samples, 0.5)), "reference");
    }
}

// The bare server and the agent both pinned as `mode` says.
void pin_servers(pin_mode mode, const bare_reference& bare, const bench_agent& agent) {
    pin_process(bare.server, mode_cpu(mode));
    pin_process(agent.pid, mode_cpu(mode));
}

// ---- Requests to the agent -------------------------------------------------------------------
// Each request to the agent is paired with a bare round trip just before
// it, so that the two are held against each other under the same load of
// the machine.

struct paired_times {
    double agent = 0;  // seconds: a sum or a median
    double bare = 0;
};

// Walks the names from the empty one to the end. Checks that each name is
// greater than the one before; stops early, and extrapolates, when the chain
// would outlast the budget. Seconds for the whole chain, and for as many
// bare round trips.
paired_times get_next_chain(const bench_agent& agent, bare_reference& bare, int expected, double budget) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    std::string name;
    paired_times total;
    int count = 0;
    const double start = bench_now_seconds();
    for (;;) {
        total.bare += bare_trip(bare);
        const int length = request_named(request, RQ_GETNEXT, name.c_str());
        uint16_t type;
        total.agent += timed_transact(agent.socket_path, request, length, reply, &type);
        if (type != RP_EVENT) break;
        const owned<event> ev{reply_unpack(reply)};
        if (count > 0 && compare_nocase(name.c_str(), event_name_of(ev.get())) >= 0) {
            std::fprintf(stderr, "agent_load: get-next went from \"%s\" to \"%s\"\n", name.c_str(),
                         event_name_of(ev.get()));
            std::exit(1);
        }
        name = event_name_of(ev.get());
        ++count;
        if (bench_now_seconds() - start > budget && count < expected) {
            std::printf("  (get-next chain stopped after %d of %d requests; the totals are extrapolated)\n",
                        count, expected);
            return {total.agent * expected / count, total.bare * expected / count};
        }
    }
    if (count != expected) {
        std::fprintf(stderr, "agent_load: get-next chain gave %d events, expected %d\n", count, expected);
        std::exit(1);
    }
    return total;
}

owned<event> added_event(int index) {
    event_reset();
    event_name(("Added " + std::to_string(index)).c_str());
    event_action("/bin/true");
    event_year(2030, 2039);
    event_hour(index % 24);
    event_minute(index % 60);
    return event_make();
}

// Median seconds of one add (its database rewrite included); each added
// event is deleted again, untimed, so that the count stays.
double time_adds(const bench_agent& agent, int count) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        const owned<event> ev = added_event(i);
        uint16_t type;
        samples.push_back(
            timed_transact(agent.socket_path, request, request_add(request, ev.get()), reply, &type));
        if (type != RP_OK) {
            std::fprintf(stderr, "agent_load: add refused: %s\n", reply_text(reply));
            std::exit(1);
        }
        bench_transact("agent_load", agent.socket_path, request,
                       request_named(request, RQ_DEL, event_name_of(ev.get())), reply);
    }
    return bench_quantile(samples, 0.5);
}

// Medians of GETs of names spread over the load, and of the bare round trips
// paired with them.
paired_times time_gets(const bench_agent& agent, bare_reference& bare, int events, int count) {
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    std::vector<double> gets, bares;
    for (int i = 0; i < count; ++i) {
        const std::string name = bench_load_name(int(unsigned(i) * 7919u % unsigned(events)));
        const int length = request_named(request, RQ_GET, name.c_str());
        bares.push_back(bare_trip(bare));
        uint16_t type;
        gets.push_back(timed_transact(agent.socket_path, request, length, reply, &type));
        if (type != RP_EVENT) {
            std::fprintf(stderr, "agent_load: GET found no event\n");
            std::exit(1);
        }
    }
    return {bench_quantile(gets, 0.5), bench_quantile(bares, 0.5)};
}

// ---- One load size ---------------------------------------------------------------------------

std::string ratio(const paired_times& t, const char* target, std::string (*unit)(double)) {
    char text[128];
    std::snprintf(text, sizeof text, "%.2f x bare (%s; target %s)", t.agent / t.bare, unit(t.bare).c_str(),
                  target);
    return text;
}

std::string megabytes(double bytes) { return format("%.1f MiB", bytes / (1024 * 1024)); }

// The agent with `events` events: start-up from the generated file and its
// peak memory, GET with the servers on the driver's processor and on
// another, the get-next chain and adds (on another), peak memory; then a
// restart on the file as the agent rewrote it (in time order). Start-ups
// run unpinned.
void measure_load(const std::string& home, int events, bare_reference& bare, const settings& options,
                  const char* startup_target, const char* add_target, const char* memory_target) {
    const std::string label = std::to_string(events) + " events";
    fs::create_directories(home + "/data/skedo");
    std::ofstream(home + "/data/skedo/skedo.db") << bench_database_text(events);
    double started = bench_now_seconds();
    bench_agent agent = bench_start_agent(home, {"UTC0", -1, 0});
    const std::string startup = std::string("target ") + startup_target;
    report("start-up, " + label + " (generated file)", millis(bench_wait_ready("agent_load", agent, started)),
           startup);

    report("peak memory after start-up, " + label + " (generated file)", megabytes(peak_memory(agent.pid)),
           memory_target);
    for (pin_mode mode : {PIN_SAME, PIN_OTHER}) {
        pin_servers(mode, bare, agent);
        const paired_times get = time_gets(agent, bare, events, 10000);
        report("GET round trip, " + label + ", " + pin_name(mode) + " (median)", micros(get.agent),
               ratio(get, "<= 1.2", micros));
    }
    pin_servers(PIN_OTHER, bare, agent);

    const paired_times chain = get_next_chain(agent, bare, events, options.chain_budget);
    report("get-next chain, " + label, millis(chain.agent), ratio(chain, "<= 1.5", millis));

    report("one add with " + label + " (median)", millis(time_adds(agent, 21)), add_target);
    report("peak memory after the above, " + label, megabytes(peak_memory(agent.pid)),
           "target < 64 MiB at 100000");
    bench_stop_process(agent.pid);

    started = bench_now_seconds();
    agent = bench_start_agent(home, {"UTC0", -1, 0});
    report("start-up, " + label + " (file the agent wrote)",
           millis(bench_wait_ready("agent_load", agent, started)), startup);
    report("peak memory after start-up, " + label + " (file the agent wrote)",
           megabytes(peak_memory(agent.pid)), memory_target);
    bench_stop_process(agent.pid);
}

// ---- Start latency of due events ----------------------------------------------------------------

// The event that runs the stamp program every minute, appending to the
// home's stamps file; owned by the caller.
owned<event> stamp_event(const std::string& stamp, const std::string& home) {
    event_reset();  // every set empty: due every minute
    event_name("stamp");
    event_action((stamp + " " + home + "/stamps").c_str());
    return event_make();
}

// The latencies the stamps files of the agents hold: each stamp less the
// start of its minute in its agent's zone (`offsets`, seconds east of UTC).
// Only the first `per_agent` stamps of each agent count (all when 0).
std::vector<double> stamped_latencies(const std::vector<std::string>& homes, const std::vector<int>& offsets,
                                      std::size_t per_agent) {
    std::vector<double> latencies;
    for (std::size_t a = 0; a < homes.size(); ++a) {
        std::ifstream in(homes[a] + "/stamps");
        std::size_t count = 0;
        for (long long ns; (per_agent == 0 || count < per_agent) && in >> ns; ++count) {
            const long long local_ns = ns + offsets[a] * 1000000000LL;
            latencies.push_back(double(local_ns % 60000000000LL) * 1e-9);
        }
    }
    return latencies;
}

void report_latencies(const std::string& what, std::vector<double> latencies) {
    std::sort(latencies.begin(), latencies.end());
    std::printf("  (%s, ms:", what.c_str());
    for (double l : latencies) std::printf(" %.1f", l * 1e3);
    std::printf(")\n");
    const std::string runs = std::to_string(latencies.size()) + " runs";
    report(what + " p50 (" + runs + ")", millis(bench_quantile(latencies, 0.5)), "");
    report(what + " p99 (" + runs + ")", millis(bench_quantile(latencies, 0.99)), "target < 10 ms");
}

// Agents whose zones lie whole seconds apart (`spacing`), each started in a
// home of its own under root/prefix<a>, with `database` written first when
// given. Fills the homes and the zones' offsets.
std::vector<bench_agent> start_spaced_agents(const std::string& root, const char* prefix, int agents,
                                             const std::string& stamp, bool with_event,
                                             std::vector<std::string>* homes, std::vector<int>* offsets) {
    const int spacing = 60 / agents;
    std::vector<bench_agent> running;
    for (int a = 0; a < agents; ++a) {
        const std::string home = root + "/" + prefix + std::to_string(a);
        fs::create_directories(home + "/data/skedo");
        if (with_event) {
            const owned<event> ev = stamp_event(stamp, home);
            std::ofstream(home + "/data/skedo/skedo.db") << "SKEDO-DATABASE\n\n"
                                                         << db_event_block(ev.get()).get();
        }
        const int east = a * spacing;  // local time runs this many seconds ahead of UTC
        char tz[32];
        std::snprintf(tz, sizeof tz, "BEN-00:00:%02d", east);
        homes->push_back(home);
        offsets->push_back(east);
        running.push_back(bench_start_agent(home, {tz, -1, 0}));
    }
    return running;
}

// Agents whose zones lie whole seconds apart reach their minutes at
// different moments, so that many due events can be timed in a minute or
// two without two of them starting at once. Each agent runs, every minute,
// the stamp program, which writes the time of its first instruction.
void measure_latency(const std::string& root, const std::string& stamp, const settings& options) {
    const int agents = std::min(options.latency_runs, 30);
    std::vector<std::string> homes;
    std::vector<int> offsets;
    std::vector<bench_agent> running =
        start_spaced_agents(root, "late", agents, stamp, true, &homes, &offsets);
    std::vector<double> latencies;
    const double deadline = bench_now_seconds() + 60.0 * ((options.latency_runs + agents - 1) / agents) + 75;
    while (int(latencies.size()) < options.latency_runs && bench_now_seconds() < deadline) {
        sleep(1);
        latencies = stamped_latencies(homes, offsets, 0);
    }
    for (const bench_agent& agent : running) bench_stop_process(agent.pid);
    report_latencies("due-event start latency", latencies);
}

// The same for events added while the scheduler sleeps: each round adds the
// event to agents that wait with nothing due, times its first run, and
// deletes it again, so that every timed run is the first after an add.
void measure_added_latency(const std::string& root, const std::string& stamp, const settings& options) {
    const int agents = std::min(options.added_runs, 30);
    const int rounds = (options.added_runs + agents - 1) / agents;
    std::vector<std::string> homes;
    std::vector<int> offsets;
    std::vector<bench_agent> running =
        start_spaced_agents(root, "added", agents, stamp, false, &homes, &offsets);
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    for (const bench_agent& agent : running) bench_wait_ready("agent_load", agent, bench_now_seconds());
    for (int round = 1; round <= rounds; ++round) {
        for (int a = 0; a < agents; ++a) {
            const int length = request_add(request, stamp_event(stamp, homes[std::size_t(a)]).get());
            bench_transact("agent_load", running[std::size_t(a)].socket_path, request, length, reply);
        }
        const double deadline = bench_now_seconds() + 75;
        while (stamped_latencies(homes, offsets, std::size_t(round)).size() < std::size_t(agents * round) &&
               bench_now_seconds() < deadline)
            usleep(100000);
        const int length = request_named(request, RQ_DEL, "stamp");
        for (const bench_agent& agent : running)
            bench_transact("agent_load", agent.socket_path, request, length, reply);
    }
    for (const bench_agent& agent : running) bench_stop_process(agent.pid);
    report_latencies("added-event start latency", stamped_latencies(homes, offsets, std::size_t(rounds)));
}

// ---- Command line ------------------------------------------------------------------------------

bool read_settings(int argc, char** argv, settings* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--keep")
            options->keep = true;
        else if (a == "--small" && value)
            options->small_events = std::max(0, std::atoi(argv[++i]));
        else if (a == "--large" && value)
            options->large_events = std::max(0, std::atoi(argv[++i]));
        else if (a == "--huge" && value)
            options->huge_events = std::max(0, std::atoi(argv[++i]));
        else if (a == "--latency-runs" && value)
            options->latency_runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--added-runs" && value)
            options->added_runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--chain-budget" && value)
            options->chain_budget = std::atof(argv[++i]);
        else if (a == "--json" && value)
            options->json = argv[++i];
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    settings options;
    if (!read_settings(argc, argv, &options)) {
        std::fputs(
            "Usage: agent_load [--small N] [--large N] [--huge N] [--latency-runs N] [--added-runs N]\n"
            "                  [--chain-budget S] [--json FILE] [--keep]\n",
            stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    char root_template[] = "/tmp/skedo-bench.XXXXXX";
    const std::string root = mkdtemp(root_template);
    std::printf("agent_load: agents in %s\n", root.c_str());
    choose_processors();
    std::printf("agent_load: the driver on processor %d, the other processor %d\n", client_cpu, other_cpu);
    bare_reference bare;
    start_bare(root, &bare);
    // A load of 0 events is left out.
    if (options.small_events > 0)
        measure_load(root + "/small", options.small_events, bare, options, "< 0.3 s", "target < 30 ms", "");
    if (options.large_events > 0)
        measure_load(root + "/large", options.large_events, bare, options, "< 3 s", "target < 15 ms", "");
    if (options.huge_events > 0)
        measure_load(root + "/huge", options.huge_events, bare, options, "< 1.5 s", "target < 150 ms",
                     "target < 200 MB (190.7 MiB)");
    bench_stop_process(bare.server);
    const std::string stamp = root + "/stamp";
    fs::copy_file(bench_program_dir() + "/bench_stamp", stamp);
    measure_latency(root, stamp, options);
    measure_added_latency(root, stamp, options);
    if (!options.json.empty()) write_json(options.json);
    if (!options.keep) fs::remove_all(root);
    return 0;
}
