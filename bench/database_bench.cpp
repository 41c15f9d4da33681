// The database of 10,000 events: reading its text (parsing alone, and with
// every event put into the event list as at start-up), building one event's
// block, and rewriting the whole file on disk as every change does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/agent.h"
#include "agent/event_database.h"
#include "database/database.h"
#include "agent/event_list.h"
#include "bench/bench_data.h"

namespace {

constexpr int EVENTS = 10000;

const std::string& database_text() {
    static const std::string text = bench_database_text(EVENTS);
    return text;
}

void drop_event(event* made, int, void*) { std::free(made); }

// What the agent's start-up does with each event: a node in the event list.
void insert_event(event* made, int, void*) {
    auto* node = static_cast<event_node*>(std::calloc(1, sizeof(event_node)));
    node->event = made;
    event_insert(node);
}

void clear_event_list() {
    while (event_list != nullptr) {
        event_node* node = event_list;
        event_unlink(node);
        std::free(node->event);
        std::free(node);
    }
}

void read_text(db_event_sink sink) {
    const std::string& text = database_text();
    std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    db_read_stream(stream, "bench", 0, sink, nullptr);
    std::fclose(stream);
}

void BM_db_read_10000(benchmark::State& state) {
    setenv("TZ", "UTC0", 1);
    for (auto _ : state) read_text(drop_event);
    state.SetItemsProcessed(state.iterations() * EVENTS);
    state.SetBytesProcessed(state.iterations() * int64_t(database_text().size()));
}

void BM_db_read_into_list_10000(benchmark::State& state) {
    setenv("TZ", "UTC0", 1);
    for (auto _ : state) {
        read_text(insert_event);
        state.PauseTiming();
        clear_event_list();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
}

void BM_db_event_block(benchmark::State& state) {
    event* ev = bench_load_event(4);  // quarterly: every kind of line
    for (auto _ : state) {
        char* block = db_event_block(ev);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    std::free(ev);
}

// The whole rewrite: the text, the temporary file flushed to disk, the
// rename and the flushed directory.
void BM_db_write_10000(benchmark::State& state) {
    setenv("TZ", "UTC0", 1);
    read_text(insert_event);
    char dir_template[] = "/tmp/skedo-bench-db.XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string file = dir + "/skedo.db";
    const char* saved_name = database_name;
    database_name = file.c_str();
    for (auto _ : state) db_write();
    database_name = saved_name;
    clear_event_list();
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_db_read_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_db_read_into_list_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_db_event_block);
BENCHMARK(BM_db_write_10000)->Unit(benchmark::kMillisecond);
