// The next-occurrence search on nine patterns, each followed from one
// occurrence to the next, from 22 December 2026 13:04 UTC up to the year 2200
// and then from the start again, in local standard time (UTC) and on the wall
// clock of Europe/Berlin with its changes for daylight saving; the
// previous-occurrence search on the same patterns, from one occurrence to the
// one before, from 2200 back to 2026.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "event/next_occurrence.h"
#include "event/next_on_clock.h"

namespace {

time_value utc(int year, int month, int day, int hour, int minute) {
    broken_time t{};
    t.year = int16_t(year - 1900);
    t.month = int16_t(month - 1);
    t.day_of_month = int16_t(day);
    t.hours = int16_t(hour);
    t.minutes = int16_t(minute);
    return make_time(t);
}

using pattern_setter = void (*)();

void every_minute() {}

void weekday_evening() {
    for (int d = 0; d < 5; ++d) event_wday(d);
    event_hour(18);
    event_minute(30);
}

void day31() {
    event_mday(31);
    event_hour(0);
    event_minute(0);
}

void feb29() {
    event_month(1);
    event_mday(29);
    event_hour(0);
    event_minute(0);
}

void quarterly() {
    for (int m = 0; m < 12; m += 3) event_month(m);
    for (int d : {1, 15, 20, 31}) event_mday(d);
    event_hour(8);
    event_minute(0);
    event_minute(45);
}

void month_last() {
    event_mday_from_end(0);
    event_hour(23);
    event_minute(0);
}

void first_monday() {
    event_wday_nth(0, 1);
    event_hour(9);
    event_minute(0);
}

void every_15_minutes() {
    for (int m = 0; m < 60; m += 15) event_minute(m);
}

void never() {
    event_month(1);
    event_mday(30);
}

// The patterns by the names the benchmarks carry after their slash.
struct named_pattern {
    const char* name;
    pattern_setter set;
};

constexpr named_pattern PATTERNS[] = {
    {"every_minute", every_minute},
    {"weekday_evening", weekday_evening},
    {"day31", day31},
    {"feb29", feb29},
    {"quarterly", quarterly},
    {"month_last", month_last},
    {"first_monday", first_monday},
    {"every_15_minutes", every_15_minutes},
    {"never", never},
};

// A new event named "bench" with the pattern; TZ is `tz`. Freed by the caller.
event* bench_event(pattern_setter set_pattern, const char* tz) {
    setenv("TZ", tz, 1);
    event_reset();
    event_name("bench");
    set_pattern();
    return event_make();
}

template <typename search>
void follow_occurrences(benchmark::State& state, pattern_setter set_pattern, const char* tz, search next) {
    event* ev = bench_event(set_pattern, tz);
    const time_value start = utc(2026, 12, 22, 13, 4);
    const time_value end = utc(2200, 1, 1, 0, 0);
    time_value t = start;
    for (auto _ : state) {
        t = next(ev, t);
        benchmark::DoNotOptimize(t);
        if (t >= end) t = start;
    }
    std::free(ev);
}

void BM_next_occurrence(benchmark::State& state, pattern_setter set_pattern) {
    follow_occurrences(state, set_pattern, "UTC0", next_occurrence);
}

// The zone's offsets are learnt once per year and kept, so the first pass
// over the years pays for them and later passes do not.
void BM_next_occurrence_local(benchmark::State& state, pattern_setter set_pattern) {
    follow_occurrences(state, set_pattern, "Europe/Berlin",
                       [](const event* ev, time_value t) { return next_occurrence_on(ev, t, CLOCK_LOCAL); });
}

void BM_previous_occurrence(benchmark::State& state, pattern_setter set_pattern) {
    event* ev = bench_event(set_pattern, "UTC0");
    const time_value start = utc(2200, 1, 1, 0, 0);
    const time_value end = utc(2026, 12, 22, 13, 4);
    time_value t = start;
    for (auto _ : state) {
        t = previous_occurrence(ev, t - 1);  // strictly before the one found last
        benchmark::DoNotOptimize(t);
        if (t <= end || t == TIME_NEVER) t = start;
    }
    std::free(ev);
}

// Every benchmark on every pattern, named BENCHMARK/PATTERN, each benchmark's
// patterns together and in the table's order.
bool register_benchmarks() {
    const struct {
        const char* name;
        void (*run)(benchmark::State&, pattern_setter);
    } benchmarks[] = {
        {"BM_next_occurrence", BM_next_occurrence},
        {"BM_next_occurrence_local", BM_next_occurrence_local},
        {"BM_previous_occurrence", BM_previous_occurrence},
    };
    for (const auto& b : benchmarks)
        for (const named_pattern& p : PATTERNS)
            benchmark::RegisterBenchmark((std::string(b.name) + "/" + p.name).c_str(), b.run, p.set);
    return true;
}

[[maybe_unused]] const bool registered = register_benchmarks();

}  // namespace
