// The database of 10,000 to 1,000,000 events: reading its text (parsing
// alone, and the agent's start-up read that fills the event list), building
// one event's block, and rewriting the whole file on disk as every change
// does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "agent/agent.h"
#include "agent/event_database.h"
#include "agent/event_list.h"
#include "bench/bench_data.h"
#include "common/alloc.h"
#include "database/database.h"

namespace {

const std::string& database_text(int events) {
    static std::map<int, std::string> texts;
    std::string& text = texts[events];
    if (text.empty()) text = bench_database_text(events);
    return text;
}

const char* drop_event(owned<event>, int, void*) { return nullptr; }

void clear_event_list() {
    while (event_list != nullptr) {
        event_node* node = event_list;
        event_unlink(node);
        event_node_free(node);
    }
}

// The agent's database file in a fresh directory, holding `events` events of
// the load, for as long as it lives.
struct database_file {
    std::string dir;
    std::string file;
    const char* saved_name;
    explicit database_file(int events) {
        char dir_template[] = "/tmp/skedo-bench-db.XXXXXX";
        dir = mkdtemp(dir_template);
        file = dir + "/skedo.db";
        std::ofstream(file) << database_text(events);
        saved_name = database_name;
        database_name = file.c_str();
    }
    ~database_file() {
        database_name = saved_name;
        std::filesystem::remove_all(dir);
    }
};

// Parsing alone: the events made are dropped.
void BM_db_read(benchmark::State& state) {
    setenv("TZ", "UTC0", 1);
    const int events = int(state.range(0));
    database_file file(events);
    for (auto _ : state) db_read_file(file.file.c_str(), 0, drop_event, nullptr);
    state.SetItemsProcessed(state.iterations() * events);
    state.SetBytesProcessed(state.iterations() * int64_t(database_text(events).size()));
}

// What the agent does at start-up: the file read and every event entered
// into the list and its trees.
void BM_db_read_into_list(benchmark::State& state) {
    setenv("TZ", "UTC0", 1);
    const int events = int(state.range(0));
    database_file file(events);
    for (auto _ : state) {
        db_read();
        state.PauseTiming();
        clear_event_list();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * events);
}

void BM_db_event_block(benchmark::State& state) {
    const owned<event> ev = bench_load_event(4);  // quarterly: every kind of line
    for (auto _ : state) {
        owned<char> block = db_event_block(ev.get());
        benchmark::DoNotOptimize(block.get());
    }
}

// The whole rewrite: the text, the temporary file flushed to disk, the
// rename and the flushed directory.
void BM_db_write(benchmark::State& state) {
    setenv("TZ", "UTC0", 1);
    const int events = int(state.range(0));
    database_file file(events);
    db_read();
    for (auto _ : state) db_write();
    clear_event_list();
}

// The same once the agent has read a file it wrote: nodes and records were
// made in list order, so the walk runs through memory in order instead of
// waiting for the memory at every node.
void BM_db_write_in_memory_order(benchmark::State& state) {
    setenv("TZ", "UTC0", 1);
    const int events = int(state.range(0));
    database_file file(events);
    db_read();
    db_write();
    clear_event_list();
    db_read();
    for (auto _ : state) db_write();
    clear_event_list();
}

}  // namespace

BENCHMARK(BM_db_read)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_db_read_into_list)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_db_event_block);
BENCHMARK(BM_db_write)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_db_write_in_memory_order)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
