// SKEDO_TEST_START: read once, before the test's own code runs, and turned into
// a clock file (SKEDO_CLOCK_FILE) that this process and every program it starts
// read. A clock file the caller already names is left alone.
#include "support/test_start.h"

#include "support/test_clock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// "YYYY-MM-DDTHH:MM" as seconds since the epoch in UTC; false when malformed.
bool parse_start(const char* text, std::time_t* start) {
    int year, month, day, hour, minute;
    char tail;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d%c", &year, &month, &day, &hour, &minute, &tail) != 5)
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || hour < 0 || minute < 0)
        return false;
    *start = utc(year, month, day, hour, minute);
    return true;
}

struct start_clock {
    int64_t shift = 0;
    std::string directory;

    start_clock() {
        const char* text = std::getenv("SKEDO_TEST_START");
        if (text == nullptr || *text == '\0') return;
        std::time_t start;
        if (!parse_start(text, &start)) {
            std::fprintf(stderr, "SKEDO_TEST_START=%s is not YYYY-MM-DDTHH:MM (UTC)\n", text);
            std::exit(2);
        }
        shift = int64_t(start) - int64_t(std::time(nullptr));
        if (std::getenv("SKEDO_CLOCK_FILE") != nullptr) return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/skedo-start-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("SKEDO_TEST_START: mkdtemp");
            std::exit(2);
        }
        directory = pattern;
        const std::string path = directory + "/shift";
        std::FILE* file = std::fopen(path.c_str(), "we");
        if (file == nullptr || std::fprintf(file, "%lld 0\n", static_cast<long long>(shift)) < 0 ||
            std::fclose(file) != 0) {
            std::perror("SKEDO_TEST_START: clock file");
            std::exit(2);
        }
        setenv("SKEDO_CLOCK_FILE", path.c_str(), 1);
    }
    ~start_clock() {
        if (directory.empty()) return;
        unlink((directory + "/shift").c_str());
        rmdir(directory.c_str());
    }
};

start_clock& started() {
    static start_clock clock;
    return clock;
}

// Made before main, so that the first reading of the clock file, in this
// process or a child, already sees it.
[[maybe_unused]] const start_clock& made_before_main = started();

}  // namespace

int64_t test_start_shift() { return started().shift; }

std::time_t test_now() { return std::time_t(std::time(nullptr) + test_start_shift()); }
