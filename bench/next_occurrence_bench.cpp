// The next-occurrence search on nine patterns, each followed from one
// occurrence to the next, from 22 December 2026 13:04 UTC up to the year 2200
// and then from the start again.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "event/next_occurrence.h"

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

void BM_next_occurrence(benchmark::State& state, pattern_setter set_pattern) {
    setenv("TZ", "UTC0", 1);
    event_reset();
    event_name("bench");
    set_pattern();
    event* ev = event_make();
    const time_value start = utc(2026, 12, 22, 13, 4);
    const time_value end = utc(2200, 1, 1, 0, 0);
    time_value t = start;
    for (auto _ : state) {
        t = next_occurrence(ev, t);
        benchmark::DoNotOptimize(t);
        if (t >= end) t = start;
    }
    std::free(ev);
}

}  // namespace

BENCHMARK_CAPTURE(BM_next_occurrence, every_minute, every_minute);
BENCHMARK_CAPTURE(BM_next_occurrence, weekday_evening, weekday_evening);
BENCHMARK_CAPTURE(BM_next_occurrence, day31, day31);
BENCHMARK_CAPTURE(BM_next_occurrence, feb29, feb29);
BENCHMARK_CAPTURE(BM_next_occurrence, quarterly, quarterly);
BENCHMARK_CAPTURE(BM_next_occurrence, month_last, month_last);
BENCHMARK_CAPTURE(BM_next_occurrence, first_monday, first_monday);
BENCHMARK_CAPTURE(BM_next_occurrence, every_15_minutes, every_15_minutes);
BENCHMARK_CAPTURE(BM_next_occurrence, never, never);
