#include "support/test_clock.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

test_clock::test_clock(const agent_home& home) : path(home.root + "/clock/shift") {
    mkdir((home.root + "/clock").c_str(), 0700);
    write();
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

// Written beside and renamed into place, so that a reader never sees half a file.
void test_clock::write() const {
    const std::string next = path + ".new";
    write_text_file(next, std::to_string(wall_shift) + " " + std::to_string(elapsed_shift) +
                              (asleep_shift != 0 ? " " + std::to_string(asleep_shift) : "") + "\n");
    std::rename(next.c_str(), path.c_str());
}
