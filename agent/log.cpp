// The agent's log file: opened by the first of nested holds and closed by the
// last, with standard output and error redirected into it and standard input
// on /dev/null meanwhile; time-stamped CR LF lines, and the note handler.
#include "agent/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "agent/agent.h"
#include "common/os2svc.h"
#include "common/timeconv.h"

namespace {

constexpr std::size_t LINE_SIZE = 200;
constexpr int STDIN_HANDLE = 0;
constexpr int STDOUT_HANDLE = 1;
constexpr int STDERR_HANDLE = 2;

// The log state, the agent loop's own.
int16_t log_users = 0;  // get_log calls not yet matched by rel_log
int log_handle = -1;    // the open log, -1 while closed or when the open failed
int saved_stdin = -1;   // the standard handles as they were before the hold
int saved_stdout = -1;
int saved_stderr = -1;
bool redirected = false;  // the standard handles point at the open log

// A line the log could not take goes to standard error instead, after one
// line that says why; set until the log takes a line again.
bool log_failing = false;

// A new close-on-exec copy of `handle` above the standard handles, or -1 (a
// handle the agent was started without). A copy that lands on a free standard
// number would be overwritten by the redirection, so it is taken again.
// *failure, when given, gets the code of a copy that could not be made.
int copy_handle(int handle, int* failure = nullptr) {
    int low[3];
    int count = 0;
    int copy = -1;
    int rc;
    while ((rc = dos_dup_handle(handle, &copy)) == 0 && copy <= STDERR_HANDLE) {
        low[count++] = copy;
        copy = -1;
    }
    for (int i = 0; i < count; ++i) dos_close(low[i]);
    if (failure != nullptr) *failure = rc;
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
                 OPEN_ACCESS_WRITE | OPEN_SHARE_DENYNONE | OPEN_WRITE_THROUGH | OPEN_DATA_FILE) != 0)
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

// The copies that restore the three standard handles come first: when one
// cannot be made (no descriptor left), nothing is redirected, so no standard
// handle is lost. The lines still go to the log; programs started meanwhile
// write where the agent itself does. False in that case.
bool redirect_standard_handles() {
    std::fflush(stdout);
    std::fflush(stderr);
    int copies[3];
    bool complete = true;
    for (int handle = STDIN_HANDLE; handle <= STDERR_HANDLE; ++handle) {
        int failure = 0;
        copies[handle] = copy_handle(handle, &failure);
        // A handle the agent was started without is no loss.
        if (copies[handle] == -1 && failure != EBADF) complete = false;
    }
    if (!complete) {
        for (int copy : copies)
            if (copy != -1) dos_close(copy);
        return false;
    }
    saved_stdin = copies[STDIN_HANDLE];
    saved_stdout = copies[STDOUT_HANDLE];
    saved_stderr = copies[STDERR_HANDLE];
    for (int handle : {STDOUT_HANDLE, STDERR_HANDLE}) {
        int target = handle;
        dos_dup_handle(log_handle, &target);
    }
    point_stdin_at_null();
    return true;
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
    if (++log_users == 1) {
        log_handle = open_log_file();
        redirected = log_handle != -1 && redirect_standard_handles();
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

std::size_t compose_linef(char (&line)[LINE_SIZE], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::size_t compose_linef(char (&line)[LINE_SIZE], const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::size_t length = compose_line(line, format, arguments);
    va_end(arguments);
    return length;
}

// Standard error as it was before the hold (while held, handle 2 is the log).
// The log must be held.
int unredirected_stderr() { return redirected && saved_stderr != -1 ? saved_stderr : STDERR_HANDLE; }

// The line that failed, ended by a newline, on standard error; the first of
// a run of failures comes after a line that says why.
void write_instead(char (&line)[LINE_SIZE], std::size_t length, int rc) {
    const int handle = unredirected_stderr();
    std::size_t written = 0;
    if (!log_failing) {
        log_failing = true;
        char why[LINE_SIZE];
        std::size_t why_length =
            compose_linef(why, "Log \"%s\" cannot be written (%d): %s; lines go to standard error.", log_name,
                          rc, svc_last_failure());
        why[why_length] = '\n';
        dos_write(handle, why, why_length + 1, &written);
    }
    line[length] = '\n';
    dos_write(handle, line, length + 1, &written);
}

// Lines and output kept while a batch is open (log_batch_begin), in order.
std::string batch;
bool batching = false;

// Keeps the bytes for the batch's one write; false when no batch is open.
bool add_to_batch(const char* bytes, std::size_t size) {
    if (!batching) return false;
    batch.append(bytes, size);
    return true;
}

void write_line(char (&line)[LINE_SIZE], std::size_t length) {
    line[length] = '\r';
    line[length + 1] = '\n';
    if (add_to_batch(line, length + 2)) return;
    const int handle = take_log();
    if (handle == -1) {
        line[length] = '\n';
        std::fwrite(line, 1, length + 1, stderr);
    } else {
        line[length] = '\r';
        line[length + 1] = '\n';
        std::size_t written = 0;
        if (int rc = dos_write(handle, line, length + 2, &written))
            write_instead(line, length, rc);
        else
            log_failing = false;
    }
    rel_log();
}

}  // namespace

void get_log() { take_log(); }

void rel_log() {
    if (--log_users == 0 && log_handle != -1) {
        if (redirected) restore_standard_handles();
        redirected = false;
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

void log_batch_begin() { batching = true; }

void log_batch_end() {
    std::string lines;
    {
        batching = false;
        lines.swap(batch);
    }
    log_append(lines.data(), lines.size());
}

void log_append(const void* bytes, std::size_t size) {
    if (size == 0 || add_to_batch(static_cast<const char*>(bytes), size)) return;
    const int handle = take_log();
    std::size_t written = 0;
    if (handle == -1)
        std::fwrite(bytes, 1, size, stderr);
    else if (dos_write(handle, bytes, size, &written) == 0)
        log_failing = false;
    rel_log();
}

void log_stream_open(log_stream* stream) {
    stream->written = false;
    if (stream->handle != -1) return;
    int handle = -1;
    if (dos_open(log_name, &handle, OPEN_EXISTING_OPEN | OPEN_NEW_CREATE,
                 OPEN_ACCESS_WRITE | OPEN_SHARE_DENYNONE | OPEN_APPEND | OPEN_DATA_FILE) == 0)
        stream->handle = handle;
}

void log_stream_write(log_stream* stream, const void* bytes, std::size_t size) {
    if (size == 0 || add_to_batch(static_cast<const char*>(bytes), size)) return;
    if (stream->handle == -1) {
        log_append(bytes, size);
        return;
    }
    std::size_t written = 0;
    // One loop writes both, so the agent's own lines go in whole between two
    // of these writes.
    const int rc = dos_write(stream->handle, bytes, size, &written);
    stream->written = stream->written || written > 0;
    if (rc != 0) log_append(static_cast<const char*>(bytes) + written, size - written);
}

void log_stream_close(log_stream* stream) {
    if (stream->handle == -1) return;
    if (stream->written) dos_flush(stream->handle);
    dos_close(stream->handle);
    stream->handle = -1;
}

int16_t log_error(int16_t code, const char* message) {
    log_writef("skedo(%d): %s", code, message);
    return 0;
}

bool log_where(svc_file_identity* identity) {
    return log_users > 0 && log_handle != -1 && svc_identify_file(log_handle, identity) == 0;
}

bool log_read(const svc_file_identity& expected, int64_t offset, void* buffer, std::size_t size,
              std::size_t* got, int64_t* length) {
    int handle = -1;
    *got = 0;
    if (dos_open(log_name, &handle, OPEN_EXISTING_OPEN, OPEN_ACCESS_READ) != 0) return false;
    svc_file_identity now{};
    bool same =
        svc_identify_file(handle, &now) == 0 && now.device == expected.device && now.inode == expected.inode;
    if (same) {
        *length = now.size;
        if (size > 0 && svc_read_at(handle, offset, buffer, size, got) != 0) same = false;
    }
    dos_close(handle);
    return same;
}
