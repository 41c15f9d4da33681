// Fault injection for tests: the table that makes chosen service calls fail,
// armed from SKEDO_FAULT or in-process, and the wall clock shifted by the
// number in SKEDO_CLOCK_FILE. Only test builds of the programs link this
// file; the programs people install link no_faults.cpp instead.
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/os2svc_internal.h"

namespace {

struct fault_rule {
    std::atomic<long> calls{0};
    std::atomic<long> fail_at{0};  // the call number that fails, 0 for none
    std::atomic<int> error{0};
};

fault_rule rules[SVC_CALL_COUNT];
std::once_flag environment_read;

struct named_value {
    const char* name;
    int value;
};

constexpr named_value call_names[] = {
    {"write", SVC_WRITE},        {"flush", SVC_FLUSH},   {"rename", SVC_RENAME},
    {"open", SVC_OPEN},          {"accept", SVC_ACCEPT}, {"spawn", SVC_SPAWN},
    {"dirflush", SVC_DIR_FLUSH}, {"thread", SVC_THREAD}, {"histwrite", SVC_HISTORY_WRITE},
    {"stall", SVC_LOOP_STALL},
};

constexpr named_value error_names[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES},
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EMFILE", EMFILE},
    {"ENFILE", ENFILE}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS},
    {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN}, {"ENOEXEC", ENOEXEC},
    {"EPIPE", EPIPE},   {"EBADF", EBADF},   {"ECONNABORTED", ECONNABORTED},
};

int lookup(const named_value* table, std::size_t size, const char* name, std::size_t length) {
    for (std::size_t i = 0; i < size; ++i)
        if (std::strlen(table[i].name) == length && std::strncmp(table[i].name, name, length) == 0)
            return table[i].value;
    return -1;
}

void arm(svc_call call, long n, int error) {
    fault_rule& rule = rules[call];
    rule.error = error;
    rule.fail_at = n > 0 ? rule.calls + n : 0;
}

// One rule "call:n:error"; a malformed rule is reported and ignored.
void read_rule(const char* rule, std::size_t length) {
    const char* first = static_cast<const char*>(std::memchr(rule, ':', length));
    const char* second =
        first ? static_cast<const char*>(std::memchr(first + 1, ':', rule + length - first - 1)) : nullptr;
    int call = first ? lookup(call_names, std::size(call_names), rule, first - rule) : -1;
    long n = second ? std::strtol(first + 1, nullptr, 10) : 0;
    int error = -1;
    if (second) {
        const char* text = second + 1;
        std::size_t text_length = rule + length - text;
        error = lookup(error_names, std::size(error_names), text, text_length);
        if (error < 0 && text_length > 0) error = int(std::strtol(text, nullptr, 10));
    }
    if (call < 0 || n <= 0 || error <= 0) {
        std::fprintf(stderr, "SKEDO_FAULT: ignoring rule \"%.*s\"\n", int(length), rule);
        return;
    }
    arm(svc_call(call), n, error);
}

void read_environment() {
    const char* text = std::getenv("SKEDO_FAULT");
    if (text == nullptr) return;
    while (*text != '\0') {
        std::size_t length = std::strcspn(text, ",");
        if (length > 0) read_rule(text, length);
        text += length;
        if (*text == ',') ++text;
    }
}

}  // namespace

int svc_fault(svc_call call) {
    std::call_once(environment_read, read_environment);
    fault_rule& rule = rules[call];
    long number = ++rule.calls;
    long expected = number;
    if (rule.fail_at.load() == number && rule.fail_at.compare_exchange_strong(expected, 0)) return rule.error;
    return 0;
}

void svc_fail_nth(svc_call call, int n, int error) {
    std::call_once(environment_read, read_environment);
    arm(call, n, error);
}

long svc_call_count(svc_call call) {
    std::call_once(environment_read, read_environment);
    return rules[call].calls;
}

const char* svc_journal_socket() {
    const char* path = std::getenv("SKEDO_JOURNAL_SOCKET");
    return path != nullptr && *path != '\0' ? path : "/run/systemd/journal/socket";
}

// ---- The shifted clock -------------------------------------------------------------

namespace {

// The file holds two numbers of seconds: how far the wall clock is set from
// the real one, and (optionally) how much time has passed beyond the real
// time, which the monotonic clock adds. Time that passes moves both; a set
// of the clock moves only the first. Read together, so that no reader sees
// one number new and the other old.
struct clock_shifts {
    int64_t wall_ms = 0;
    int64_t elapsed_ms = 0;
    int64_t asleep_ms = 0;  // a third number: time the machine was suspended, which the boot clock adds
};

// The file's own text as read last, and the text acknowledged last: a fourth
// number a test may write last makes each of its writes a new reading to take.
std::string clock_text_read, clock_text_taken;

std::mutex shifts_mutex;
clock_shifts shifts;
std::once_flag clock_file_read;

const char* clock_file() { return std::getenv("SKEDO_CLOCK_FILE"); }

// A missing or unreadable file, or one that holds no number, is no shift.
void read_clock_file() {
    const char* path = clock_file();
    if (path == nullptr) {
        std::lock_guard<std::mutex> lock(shifts_mutex);
        shifts = {};
        clock_text_read.clear();
        return;
    }
    std::FILE* file = std::fopen(path, "re");
    long long wall = 0, elapsed = 0, asleep = 0;
    char text[128] = "";
    if (file != nullptr) {
        const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
        text[length] = '\0';
        const int numbers = std::sscanf(text, "%lld %lld %lld", &wall, &elapsed, &asleep);
        if (numbers < 1) wall = 0;
        if (numbers < 2) elapsed = 0;
        if (numbers < 3) asleep = 0;
        std::fclose(file);
    }
    std::lock_guard<std::mutex> lock(shifts_mutex);
    shifts = {int64_t(wall) * 1000, int64_t(elapsed) * 1000, int64_t(asleep) * 1000};
    clock_text_read = text;
}

clock_shifts current_shifts() {
    std::call_once(clock_file_read, read_clock_file);
    std::lock_guard<std::mutex> lock(shifts_mutex);
    return shifts;
}

}  // namespace

int64_t svc_clock_shift_ms() { return current_shifts().wall_ms; }
int64_t svc_elapsed_shift_ms() { return current_shifts().elapsed_ms; }
int64_t svc_asleep_shift_ms() { return current_shifts().asleep_ms; }

void svc_clock_shifts(int64_t* wall_ms, int64_t* elapsed_ms) {
    const clock_shifts now = current_shifts();
    *wall_ms = now.wall_ms;
    *elapsed_ms = now.elapsed_ms;
}

// The directory is watched, not the file, so that a file written anew (or
// renamed into place) is seen too.
int svc_clock_shift_watch() {
    const char* path = clock_file();
    if (path == nullptr) return -1;
    std::string directory = path;
    std::size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && inotify_add_watch(watch, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        close(watch);
        watch = -1;
    }
    // A change made after the first reading and before the watch is seen too.
    if (watch >= 0) read_clock_file();
    return watch;
}

// Written beside and renamed into place, so that a test never reads half of it.
// Its directory is the one watched: writing only a text not yet taken ends
// there, since the reading it causes is the same text again.
void svc_clock_shift_acknowledge() {
    const char* path = clock_file();
    if (path == nullptr) return;
    std::string text;
    {
        std::call_once(clock_file_read, read_clock_file);
        std::lock_guard<std::mutex> lock(shifts_mutex);
        if (clock_text_read == clock_text_taken) return;
        text = clock_text_taken = clock_text_read;
    }
    const std::string taken = std::string(path) + ".taken", next = taken + ".new";
    std::FILE* file = std::fopen(next.c_str(), "we");
    if (file == nullptr) return;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) == 0 && written) std::rename(next.c_str(), taken.c_str());
}

void svc_clock_shift_reread(int watch) {
    char events[4096];
    while (watch >= 0 && read(watch, events, sizeof events) > 0) {}
    read_clock_file();
}
