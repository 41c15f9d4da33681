// Packing and unpacking a typical event, and comparing names without regard
// to case.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "common/alloc.h"
#include "common/nocase.h"
#include "event/pack.h"
#include "protocol/message.h"

namespace {

void BM_pack(benchmark::State& state) {
    const owned<event> ev = bench_typical_event();
    unsigned char buffer[MESSAGE_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(pack(ev.get(), buffer, MESSAGE_SIZE));
        benchmark::ClobberMemory();
    }
}

void BM_unpack(benchmark::State& state) {
    unsigned char buffer[MESSAGE_SIZE];
    const int length = pack(bench_typical_event().get(), buffer, MESSAGE_SIZE);
    for (auto _ : state) {
        const owned<event> back{unpack(buffer, int16_t(length))};
        benchmark::DoNotOptimize(back.get());
    }
}

// Names as a list holds them: a shared prefix, differing in case and at the end.
void BM_compare_nocase(benchmark::State& state) {
    const char* a = "Backup of the home directory 0417";
    const char* b = "BACKUP OF THE HOME DIRECTORY 0418";
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(compare_nocase(a, b));
    }
}

}  // namespace

BENCHMARK(BM_pack);
BENCHMARK(BM_unpack);
BENCHMARK(BM_compare_nocase);
