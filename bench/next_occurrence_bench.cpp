// The next-occurrence search on nine patterns, each followed from one
// occurrence to the next, from 22 December 2026 13:04 UTC up to the year 2200
// and then from the start again, in local standard time (UTC) and on the wall
// clock of Europe/Berlin with its changes for daylight saving; the
// previous-occurrence search on the same patterns, from one occurrence to the
// one before, from 2200 back to 2026. Beside them, in the same run, systemd's
// calendar code (calendar_spec_next_usec of its shared library, when the
// machine has it) follows the same patterns the same way in UTC.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <glob.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/alloc.h"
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

// The patterns by the names the benchmarks carry after their slash, and the
// same pattern as a systemd calendar event in UTC ("" for none).
struct named_pattern {
    const char* name;
    pattern_setter set;
    const char* calendar;
};

constexpr named_pattern PATTERNS[] = {
    {"every_minute", every_minute, "*-*-* *:*:00 UTC"},
    {"weekday_evening", weekday_evening, "Mon..Fri *-*-* 18:30:00 UTC"},
    {"day31", day31, "*-*-31 00:00:00 UTC"},
    {"feb29", feb29, "*-02-29 00:00:00 UTC"},
    {"quarterly", quarterly, "*-01,04,07,10-01,15,20,31 08:00,45:00 UTC"},
    {"month_last", month_last, "*-*~01 23:00:00 UTC"},
    {"first_monday", first_monday, "Mon *-*-01..07 09:00:00 UTC"},
    {"every_15_minutes", every_15_minutes, "*-*-* *:00/15:00 UTC"},
    {"never", never, ""},
};

// A new event named "bench" with the pattern; TZ is `tz`. Freed by the caller.
owned<event> bench_event(pattern_setter set_pattern, const char* tz) {
    setenv("TZ", tz, 1);
    event_reset();
    event_name("bench");
    set_pattern();
    return event_make();
}

template <typename search>
void follow_occurrences(benchmark::State& state, pattern_setter set_pattern, const char* tz, search next) {
    const owned<event> ev = bench_event(set_pattern, tz);
    const time_value start = utc(2026, 12, 22, 13, 4);
    const time_value end = utc(2200, 1, 1, 0, 0);
    time_value t = start;
    for (auto _ : state) {
        t = next(ev.get(), t);
        benchmark::DoNotOptimize(t);
        if (t >= end) t = start;
    }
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
    const owned<event> ev = bench_event(set_pattern, "UTC0");
    const time_value start = utc(2200, 1, 1, 0, 0);
    const time_value end = utc(2026, 12, 22, 13, 4);
    time_value t = start;
    for (auto _ : state) {
        t = previous_occurrence(ev.get(), t - 1);  // strictly before the one found last
        benchmark::DoNotOptimize(t);
        if (t <= end || t == TIME_NEVER) t = start;
    }
}

// systemd's calendar code, from its shared library (it has no public header:
// the three calls are declared here as the library exports them).
struct systemd_calendar {
    using from_string = int (*)(const char* text, void** parsed);
    using next_usec = int (*)(const void* parsed, uint64_t usec, uint64_t* next);
    using parsed_free = void* (*)(void* parsed);
    from_string parse = nullptr;
    next_usec next = nullptr;
    parsed_free release = nullptr;
};

// The library's name carries systemd's version; the first one found is used.
void* open_systemd_library() {
    glob_t found{};
    void* library = nullptr;
    if (glob("/usr/lib/*/systemd/libsystemd-shared-*.so", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        library = dlopen(found.gl_pathv[0], RTLD_NOW);
    globfree(&found);
    return library;
}

systemd_calendar load_systemd_calendar() {
    systemd_calendar c;
    void* library = open_systemd_library();
    if (library == nullptr) return c;
    c.parse = reinterpret_cast<systemd_calendar::from_string>(dlsym(library, "calendar_spec_from_string"));
    c.next = reinterpret_cast<systemd_calendar::next_usec>(dlsym(library, "calendar_spec_next_usec"));
    c.release = reinterpret_cast<systemd_calendar::parsed_free>(dlsym(library, "calendar_spec_free"));
    if (c.parse == nullptr || c.next == nullptr || c.release == nullptr) c = {};
    return c;
}

const systemd_calendar systemd = load_systemd_calendar();

// As BM_next_occurrence, one calendar_spec_next_usec a step (microseconds).
void BM_systemd_calendar(benchmark::State& state, const char* calendar) {
    void* parsed = nullptr;
    if (systemd.parse(calendar, &parsed) < 0) {
        state.SkipWithError("systemd does not take the calendar event");
        return;
    }
    const uint64_t start = uint64_t(utc(2026, 12, 22, 13, 4)) * 1000000;
    const uint64_t end = uint64_t(utc(2200, 1, 1, 0, 0)) * 1000000;
    uint64_t t = start;
    for (auto _ : state) {
        uint64_t next = 0;
        if (systemd.next(parsed, t, &next) < 0) next = end;
        t = next;
        benchmark::DoNotOptimize(t);
        if (t >= end) t = start;
    }
    systemd.release(parsed);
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
    if (systemd.parse != nullptr)
        for (const named_pattern& p : PATTERNS)
            if (*p.calendar != '\0')
                benchmark::RegisterBenchmark((std::string("BM_systemd_calendar/") + p.name).c_str(),
                                             BM_systemd_calendar, p.calendar);
    return true;
}

[[maybe_unused]] const bool registered = register_benchmarks();

}  // namespace
