// The run history on a real SQLite file in the working directory's file
// system (WAL): recording one run as the scheduler does (its start, then its
// end), the last run of an event as status asks for it, and a page of 100
// runs as `history -n 100` reads them, in a history near its bound.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "agent/run_history.h"

namespace {

constexpr int EVENTS = 1000;
constexpr int RUNS_PER_EVENT = 100;

// A history of EVENTS events with RUNS_PER_EVENT runs each, opened once.
const std::string& filled_history() {
    static const std::string path = [] {
        std::string file = std::filesystem::absolute("bench-history.sqlite").string();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
        hist_open(file.c_str());
        for (int run = 0; run < RUNS_PER_EVENT; ++run)
            for (int e = 0; e < EVENTS; ++e) {
                const std::string name = "event " + std::to_string(e);
                const run_output output{1, 2, run * 100, -1};
                const int64_t id = hist_record_start(name.c_str(), run * 60, run * 60, false, &output);
                hist_record_end(id, run * 60 + 1, RUN_OK, 0, run * 100 + 50);
            }
        return file;
    }();
    return path;
}

void record_a_run(benchmark::State& state) {
    filled_history();
    int64_t t = 1'800'000'000;
    for (auto _ : state) {
        const run_output output{1, 2, t, -1};
        const int64_t id = hist_record_start("event 7", t, t, false, &output);
        hist_record_end(id, t + 1, RUN_STATUS, 3, t + 10);
        ++t;
    }
}
BENCHMARK(record_a_run)->Unit(benchmark::kMicrosecond);

void last_run(benchmark::State& state) {
    filled_history();
    run_record run;
    int e = 0;
    for (auto _ : state) {
        const std::string name = "event " + std::to_string(e++ % EVENTS);
        benchmark::DoNotOptimize(hist_last_run(name.c_str(), &run));
    }
}
BENCHMARK(last_run)->Unit(benchmark::kMicrosecond);

void page_of_100_runs(benchmark::State& state) {
    filled_history();
    run_record runs[100];
    for (auto _ : state) benchmark::DoNotOptimize(hist_page("event 500", 0, runs, 100));
}
BENCHMARK(page_of_100_runs)->Unit(benchmark::kMicrosecond);

}  // namespace
