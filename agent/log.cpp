// The agent's log file: opened by the first of nested holds and closed by the
// last, with standard output and error redirected into it and standard input
// on /dev/null meanwhile; time-stamped CR LF lines, and the note handler.
#include "agent/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "agent/agent.h"
#include "common/os2svc.h"
#include "common/timeconv.h"

namespace {

constexpr std::size_t LINE_SIZE = 200;
constexpr int STDIN_HANDLE = 0;
constexpr int STDOUT_HANDLE = 1;
constexpr int STDERR_HANDLE = 2;

// The log state; every change happens inside the critical section.
int16_t log_users = 0;    // get_log calls not yet matched by rel_log
int log_handle = -1;      // the open log, -1 while closed or when the open failed
int saved_stdin = -1;     // the standard handles as they were before the hold
int saved_stdout = -1;
int saved_stderr = -1;

struct critical_section {
    critical_section() { dos_enter_crit_sec(); }
    ~critical_section() { dos_exit_crit_sec(); }
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;
};

// A new close-on-exec copy of `handle` above the standard handles, or -1 (a
// handle the agent was started without). A copy that lands on a free standard
// number would be overwritten by the redirection, so it is taken again.
int copy_handle(int handle) {
    int low[3];
    int count = 0;
    int copy = -1;
    while (dos_dup_handle(handle, &copy) == 0 && copy <= STDERR_HANDLE) {
        low[count++] = copy;
        copy = -1;
    }
    for (int i = 0; i < count; ++i) dos_close(low[i]);
    return copy;
}

// Makes `target` refer to what `handle` does and gives `handle` up.
void move_handle(int handle, int target) {
    if (handle == target) return;
    int number = target;
    dos_dup_handle(handle, &number);
    dos_close(handle);
}

// Puts a standard handle back as it was; one that was closed is closed again.
void restore_handle(int& saved, int target) {
    if (saved == -1) {
        dos_close(target);
        return;
    }
    move_handle(saved, target);
    saved = -1;
}

// Opens or creates the log, never replacing it. A standard handle missing at
// start would let the open return 0, 1 or 2; the log moves above them so that
// redirecting cannot close it.
int open_log_file() {
    int handle = -1;
    if (dos_open(log_name, &handle, OPEN_EXISTING_OPEN | OPEN_NEW_CREATE,
                 OPEN_ACCESS_WRITE | OPEN_SHARE_DENYNONE | OPEN_WRITE_THROUGH) != 0)
        return -1;
    if (handle > STDERR_HANDLE) return handle;
    const int moved = copy_handle(handle);
    dos_close(handle);
    return moved;
}

// Standard input goes to /dev/null rather than being closed, so that nothing
// opened during the hold takes handle 0 and is replaced when it is restored.
void point_stdin_at_null() {
    int null_handle = -1;
    if (dos_open("/dev/null", &null_handle, OPEN_EXISTING_OPEN, OPEN_ACCESS_READ) != 0) return;
    move_handle(null_handle, STDIN_HANDLE);
}

// Points a standard handle at the log; returns the copy that restores it.
int redirect_to_log(int standard_handle) {
    const int saved = copy_handle(standard_handle);
    int target = standard_handle;
    dos_dup_handle(log_handle, &target);
    return saved;
}

void redirect_standard_handles() {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_stdin = copy_handle(STDIN_HANDLE);
    saved_stdout = redirect_to_log(STDOUT_HANDLE);
    saved_stderr = redirect_to_log(STDERR_HANDLE);
    point_stdin_at_null();
}

// Output the agent buffered during the hold still belongs in the log.
void restore_standard_handles() {
    std::fflush(stdout);
    std::fflush(stderr);
    restore_handle(saved_stdin, STDIN_HANDLE);
    restore_handle(saved_stdout, STDOUT_HANDLE);
    restore_handle(saved_stderr, STDERR_HANDLE);
}

// get_log, returning the log handle as it stands for this hold (-1: lines go
// to standard error).
int take_log() {
    critical_section section;
    if (++log_users == 1) {
        log_handle = open_log_file();
        if (log_handle != -1) redirect_standard_handles();
    }
    // Every hold seeks, so lines that others appended meanwhile are kept.
    long long end = 0;
    if (log_handle != -1) dos_chg_file_ptr(log_handle, 0, FILE_END, &end);
    return log_handle;
}

// The stamp, ": " and the message cut to what the line buffer holds with its
// CR LF. Returns the length, without a terminator.
std::size_t compose_line(char (&line)[LINE_SIZE], const char* format, va_list arguments) {
    format_date_time(line, svc_time_now(), agent_clock);
    std::size_t length = std::strlen(line);
    line[length++] = ':';
    line[length++] = ' ';
    const std::size_t room = LINE_SIZE - length - 2;  // CR LF after the message
    const int written = std::vsnprintf(line + length, room, format, arguments);
    if (written < 0) return length;
    return length + std::min(std::size_t(written), room - 1);
}

void write_line(char (&line)[LINE_SIZE], std::size_t length) {
    const int handle = take_log();
    if (handle == -1) {
        line[length] = '\n';
        std::fwrite(line, 1, length + 1, stderr);
    } else {
        line[length] = '\r';
        line[length + 1] = '\n';
        std::size_t written = 0;
        dos_write(handle, line, length + 2, &written);
    }
    rel_log();
}

}  // namespace

void get_log() { take_log(); }

void rel_log() {
    critical_section section;
    if (--log_users == 0 && log_handle != -1) {
        restore_standard_handles();
        dos_close(log_handle);
        log_handle = -1;
    }
}

void log_writef(const char* format, ...) {
    char line[LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    const std::size_t length = compose_line(line, format, arguments);
    va_end(arguments);
    write_line(line, length);
}

void log_write(const char* message) { log_writef("%s", message); }

int16_t log_error(int16_t code, const char* message) {
    log_writef("skedo(%d): %s", code, message);
    return 0;
}

bool log_where(svc_file_identity* identity) {
    critical_section section;
    return log_users > 0 && log_handle != -1 && svc_identify_file(log_handle, identity) == 0;
}

bool log_read(const svc_file_identity& expected, int64_t offset, void* buffer, std::size_t size,
              std::size_t* got, int64_t* length) {
    int handle = -1;
    *got = 0;
    if (dos_open(log_name, &handle, OPEN_EXISTING_OPEN, OPEN_ACCESS_READ) != 0) return false;
    svc_file_identity now{};
    bool same = svc_identify_file(handle, &now) == 0 && now.device == expected.device &&
                now.inode == expected.inode;
    if (same) {
        *length = now.size;
        if (size > 0 && svc_read_at(handle, offset, buffer, size, got) != 0) same = false;
    }
    dos_close(handle);
    return same;
}
