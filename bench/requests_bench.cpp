// The request handlers in process, without the socket: get and get-next on
// a list of 10,000 and 100,000 events, and moving one event as the
// scheduler does after its run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/requests.h"
#include "bench/bench_data.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "protocol/message.h"

namespace {

// The agent's handles, made once, with the semaphore's file in a fresh
// directory.
void prepare_agent() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    setenv("TZ", "UTC0", 1);
    static char run_dir[] = "/tmp/skedo-bench-run.XXXXXX";
    setenv("XDG_RUNTIME_DIR", mkdtemp(run_dir), 1);
    std::atexit([] { std::filesystem::remove_all(run_dir); });
    request_conditions = condition_list_new(0, 0);
    set_catch_all(request_conditions, 1, nullptr);
    if (dos_create_sem(1, &event_sem, "\\SEM\\SKBAEVNT") != 0) std::abort();
}

int loaded = 0;

// The event list holding load events 0 .. count - 1.
void load_events(int count) {
    prepare_agent();
    if (loaded == count) return;
    while (event_list != nullptr) {
        event_node* node = event_list;
        event_unlink(node);
        event_node_free(node);
    }
    for (int i = 0; i < count; ++i) {
        event_insert(event_node_new("bench", bench_load_event(i)));
    }
    loaded = count;
}

// Names of events spread over the whole load, in an order unrelated to it.
void BM_rq_get(benchmark::State& state) {
    const int count = int(state.range(0));
    load_events(count);
    constexpr unsigned REQUESTS = 4096;
    static unsigned char requests[REQUESTS][MESSAGE_SIZE];
    for (unsigned i = 0; i < REQUESTS; ++i)
        request_named(requests[i], RQ_GET, bench_load_name(int(i * 7919u % unsigned(count))).c_str());
    unsigned char reply[MESSAGE_SIZE];
    unsigned i = 0;
    for (auto _ : state) {
        request_buffers buffers{requests[i++ % REQUESTS], reply};
        rq_get(&buffers);
        benchmark::DoNotOptimize(reply[0]);
    }
}

// One step of the chain: each request names the event the one before got.
void BM_rq_getnext(benchmark::State& state) {
    load_events(int(state.range(0)));
    unsigned char request[MESSAGE_SIZE], reply[MESSAGE_SIZE];
    request_buffers buffers{request, reply};
    std::string name;
    for (auto _ : state) {
        request_named(request, RQ_GETNEXT, name.c_str());
        rq_getnext(&buffers);
        if (message_type(reply) == RP_EVENT) {
            const owned<event> ev{reply_unpack(reply)};
            name = event_name_of(ev.get());
        } else {
            name.clear();
        }
    }
}

// The first event leaves the list and comes back in time order.
void BM_event_move(benchmark::State& state) {
    load_events(int(state.range(0)));
    for (auto _ : state) {
        event_node* node = event_list;
        event_unlink(node);
        event_insert(node);
    }
}

}  // namespace

BENCHMARK(BM_rq_get)->Arg(10000)->Arg(100000);
BENCHMARK(BM_rq_getnext)->Arg(10000)->Arg(100000);
BENCHMARK(BM_event_move)->Arg(10000)->Arg(100000);
