#include "support/test_clock.h"

#include "common/os2svc_internal.h"
#include "common/timeconv.h"
#include "support/test_start.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

std::time_t utc(int year, int month, int day, int hour, int minute) {
    return std::time_t(days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60);
}

// The clock begins where the test run's clock is (SKEDO_TEST_START).
test_clock::test_clock(const agent_home& home)
    : path(home.root + "/clock/shift"), wall_shift(test_start_shift()) {
    mkdir((home.root + "/clock").c_str(), 0700);
    const char* previous = std::getenv("SKEDO_CLOCK_FILE");
    had_clock = previous != nullptr;
    if (had_clock) previous_clock = previous;
    setenv("SKEDO_CLOCK_FILE", path.c_str(), 1);
    write();
}

test_clock::~test_clock() {
    if (had_clock)
        setenv("SKEDO_CLOCK_FILE", previous_clock.c_str(), 1);
    else
        unsetenv("SKEDO_CLOCK_FILE");
    svc_clock_shift_reread(-1);
}

std::string test_clock::env() const { return "SKEDO_CLOCK_FILE=" + path; }

void test_clock::set(std::time_t agent_time) {
    wall_shift = agent_time - std::time(nullptr);
    write();
}

void test_clock::pass(int seconds) {
    wall_shift += seconds;
    elapsed_shift += seconds;
    write();
}

void test_clock::suspend(int seconds) {
    wall_shift += seconds;
    asleep_shift += seconds;
    write();
}

std::time_t test_clock::now() const { return std::time(nullptr) + wall_shift; }

double test_clock::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() +
           double(elapsed_shift);
}

bool test_clock::wait_for(std::time_t agent_time, int timeout_ms) const {
    return wait_until([&] { return now() >= agent_time; }, timeout_ms);
}

bool test_clock::taken(int timeout_ms) const {
    return wait_until([&] { return read_text_file(path + ".taken") == text(); }, timeout_ms);
}

bool test_clock::settle(int turns, int timeout_ms) {
    for (int turn = 0; turn < turns; ++turn) {
        write();
        if (!taken(timeout_ms)) return false;
    }
    return true;
}

std::string test_clock::text() const {
    return std::to_string(wall_shift) + " " + std::to_string(elapsed_shift) + " " +
           std::to_string(asleep_shift) + " " + std::to_string(writes) + "\n";
}

// Written beside and renamed into place, so that a reader never sees half a file.
void test_clock::write() {
    ++writes;
    const std::string next = path + ".new";
    write_text_file(next, text());
    std::rename(next.c_str(), path.c_str());
    svc_clock_shift_reread(-1);  // this process's own clock follows at once
}
