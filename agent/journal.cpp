// The journal's native protocol: an entry is one datagram of fields, each
// "NAME=value\n", or for a value that holds a line feed "NAME\n", its length
// as 64 bits, low byte first, the value and "\n". A journal that is behind
// loses the entry; the agent never waits for it, and the log file has it all.
#include "agent/journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/log.h"
#include "common/os2svc.h"

// journal_init turns this setting into an open socket or none, and the entry functions test only
// that handle, so changing the setting later does not by itself start or stop entries.
journal_setting agent_journal = JOURNAL_AUTO;

namespace {

// One stable id for each kind of entry, for `journalctl MESSAGE_ID=...`.
constexpr const char* ID_START = "a18db36afbe24ff78d179e2dc5c39627";
constexpr const char* ID_END = "81ed05e7c84e45a3bae35d9a27e54aa0";
constexpr const char* ID_SKIPPED = "f8c3ae552422447a947d1f25751e4043";
constexpr const char* ID_MISSED = "4b2123fb03b249ef97e1de969cb0f705";
constexpr const char* ID_RETRY = "955f89ed50d4412f8ccdea666db06344";
constexpr const char* ID_ALERT = "3accd7863b5340daa07c57a5aaea62d3";
constexpr const char* ID_RECOVERED = "cb95fe1376cd443083b92b1129e8c5ab";
constexpr const char* ID_OUTPUT = "b29cf51ae0974e75a7537dd9889f3f00";

constexpr int PRIORITY_ERROR = 3;
constexpr int PRIORITY_INFO = 6;
// A line longer than this is cut: the entry stays well inside one datagram.
constexpr std::size_t LINE_MOST = 48 * 1024;

int handle = -1;  // the datagram socket; -1 while the journal is off
// Set at the first failed send and not cleared by a later success, so a journal that goes away
// repeatedly gets one log line for the life of the process.
bool failure_told = false;

// The value's own line feeds decide the form, so callers pass text unescaped. "a\nb" becomes the
// name and a line feed, the bytes 03 00 00 00 00 00 00 00, then "a\nb" and a closing line feed
// that the length does not count.
void add_field(std::string& entry, const char* name, const std::string& value) {
    if (value.find('\n') == std::string::npos) {
        entry.append(name).append("=").append(value).append("\n");
        return;
    }
    entry.append(name).append("\n");
    uint64_t length = value.size();
    // Shifting gives the same byte order on any host: a length of 300 (0x012C) goes out as 2C 01
    // and six zero bytes.
    for (int i = 0; i < 8; ++i, length >>= 8) entry += char(length & 0xFF);
    entry.append(value).append("\n");
}

// "2027-01-05T18:30:00Z"
std::string utc_text(time_value t) {
    const broken_time bt = calendar_time(t);
    char text[64];
    // broken_time counts years from 1900 and months from 0, so 127 and 0 print as 2027-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes, bt.seconds);
    return text;
}

// The fields every entry of the event has.
std::string entry_of(const char* id, int priority, const std::string& message, const char* name) {
    std::string entry;
    add_field(entry, "MESSAGE", message);
    add_field(entry, "MESSAGE_ID", id);
    add_field(entry, "PRIORITY", std::to_string(priority));
    add_field(entry, "SYSLOG_IDENTIFIER", "skedoba");
    add_field(entry, "SKEDO_EVENT", name);
    return entry;
}

void add_run_fields(std::string& entry, const journal_run& run) {
    // A run number of 0 means there is none to name, so the field is left out; a try number below
    // 1 is given as the first try.
    if (run.run != 0) add_field(entry, "SKEDO_RUN", std::to_string(run.run));
    add_field(entry, "SKEDO_DUE", utc_text(run.due));
    add_field(entry, "SKEDO_TRY", std::to_string(run.try_number < 1 ? 1 : run.try_number));
}

// Sends the entry; the first failure of a journal that is not there is one
// line in the log.
void send(const std::string& entry) {
    if (handle == -1) return;
    const int rc = svc_send_datagram(handle, svc_journal_socket(), entry.data(), entry.size());
    // EAGAIN drops the entry without setting failure_told, so a journal that was merely full does
    // not use up the one log line kept for a real failure.
    if (rc == 0 || rc == EAGAIN || failure_told) return;
    failure_told = true;
    get_log();
    log_writef("Journal cannot be written (%d): %s", rc, svc_last_failure());
    rel_log();
}

// "ok", "failed" or "stopped", as SKEDO_RESULT says how a run ended; the
// history's word for it goes in SKEDO_END.
const char* result_word(run_result result) {
    switch (result) {
        case RUN_OK: return "ok";
        case RUN_STOPPED: return "stopped";
        default: return "failed";
    }
}

// `code` is read as an exit status or a signal number depending on `result`, and ignored for the
// others. Any result without a case here reads as a failed start, so a new kind of ending needs
// its own case, and a look at result_word too.
std::string end_message(const char* name, run_result result, int32_t code) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    switch (result) {
        case RUN_OK: return quoted + " ended: ok";
        case RUN_STATUS: return quoted + " failed with status " + std::to_string(code);
        case RUN_SIGNAL: return quoted + " killed by signal " + std::to_string(code);
        case RUN_TIMEOUT: return quoted + " timed out";
        case RUN_STOPPED: return quoted + " stopped on request";
        default: return quoted + " failed to start";
    }
}

// Builds its fields without entry_of because the identifier differs: program output goes under
// "skedo/" and the event's name, apart from the agent's own entries. One trailing carriage return
// is dropped before the cut, so "abc\r" is sent as "abc"; an empty line still makes an entry.
void send_line(const journal_run& run, const char* bytes, std::size_t size) {
    if (size > 0 && bytes[size - 1] == '\r') --size;
    const std::string line(bytes, size < LINE_MOST ? size : LINE_MOST);
    std::string entry;
    add_field(entry, "MESSAGE", line);
    add_field(entry, "MESSAGE_ID", ID_OUTPUT);
    add_field(entry, "PRIORITY", std::to_string(PRIORITY_INFO));
    add_field(entry, "SYSLOG_IDENTIFIER", "skedo/" + std::string(run.name));
    add_field(entry, "SKEDO_EVENT", run.name);
    add_run_fields(entry, run);
    send(entry);
}

}  // namespace

void journal_init() {
    // systemd sets INVOCATION_ID for the units it starts, and JOURNAL_STREAM when their output
    // goes to the journal; either one is enough for JOURNAL_AUTO.
    const bool under_systemd =
        std::getenv("INVOCATION_ID") != nullptr || std::getenv("JOURNAL_STREAM") != nullptr;
    const bool on = agent_journal == JOURNAL_YES || (agent_journal == JOURNAL_AUTO && under_systemd);
    // A failed open leaves the journal off, with no log line from here; -1 is what every later
    // call tests.
    if (on && svc_open_datagram(&handle) != 0) handle = -1;
}

bool journal_on() { return handle != -1; }

void journal_run_start(const journal_run& run, const char* program, const char* arguments) {
    if (handle == -1) return;
    std::string message = "Starting \"" + std::string(run.name) + "\": " + program;
    if (*arguments != '\0') message += " " + std::string(arguments);
    std::string entry = entry_of(ID_START, PRIORITY_INFO, message, run.name);
    add_run_fields(entry, run);
    send(entry);
}

void journal_run_end(const journal_run& run, run_result result, int32_t code) {
    if (handle == -1) return;
    // A run stopped on request did not succeed, but it was meant to end, so it is logged at info
    // priority and not as an error.
    const bool failed = result != RUN_OK && result != RUN_STOPPED;
    std::string entry = entry_of(ID_END, failed ? PRIORITY_ERROR : PRIORITY_INFO,
                                 end_message(run.name, result, code), run.name);
    add_run_fields(entry, run);
    add_field(entry, "SKEDO_RESULT", result_word(result));
    add_field(entry, "SKEDO_END", run_result_name(result));
    // Without a code the field is left out, so that a reader does not take the marker value for a
    // real status.
    if (code != RUN_NO_CODE) add_field(entry, "SKEDO_CODE", std::to_string(code));
    send(entry);
}

void journal_not_run(const char* kind, const char* name, time_value due, const char* why) {
    if (handle == -1) return;
    // Only the exact word "missed" selects the missed id and wording; any other kind is worded as
    // skipped, though SKEDO_RESULT carries `kind` as given.
    const bool missed = std::strcmp(kind, "missed") == 0;
    const std::string message = (missed ? "Missed \"" : "Skipped \"") + std::string(name) + "\": " + why;
    std::string entry = entry_of(missed ? ID_MISSED : ID_SKIPPED, PRIORITY_INFO, message, name);
    add_field(entry, "SKEDO_DUE", utc_text(due));
    add_field(entry, "SKEDO_RESULT", kind);
    send(entry);
}

void journal_retry(const journal_run& failed, int next_try, int tries, int in_minutes) {
    if (handle == -1) return;
    const std::string message = "Retry " + std::to_string(next_try) + " of " + std::to_string(tries) +
                                " of \"" + failed.name + "\" in " + std::to_string(in_minutes) + " min";
    std::string entry = entry_of(ID_RETRY, PRIORITY_INFO, message, failed.name);
    // The entry tells of the coming try but keeps the failed run's number and due time: when try 1
    // fails, SKEDO_TRY is 2 while SKEDO_RUN still points to the run that failed.
    journal_run next = failed;
    next.try_number = next_try;
    add_run_fields(entry, next);
    add_field(entry, "SKEDO_RESULT", "retry");
    send(entry);
}

void journal_alert(const char* name, time_value since) {
    if (handle == -1) return;
    std::string entry =
        entry_of(ID_ALERT, PRIORITY_ERROR,
                 "No successful run of \"" + std::string(name) + "\" since " + utc_text(since), name);
    add_field(entry, "SKEDO_RESULT", "alert");
    add_field(entry, "SKEDO_SINCE", utc_text(since));
    send(entry);
}

void journal_recovered(const char* name, time_value since) {
    if (handle == -1) return;
    std::string entry =
        entry_of(ID_RECOVERED, PRIORITY_INFO, "\"" + std::string(name) + "\" recovered", name);
    add_field(entry, "SKEDO_RESULT", "recovered");
    add_field(entry, "SKEDO_SINCE", utc_text(since));
    send(entry);
}

// Output comes in pieces that need not end at a line feed, so `lines` carries the unfinished line
// from call to call: "ab\ncd" sends "ab" and keeps "cd", and a following "e\n" sends "cde". Each
// output stream therefore needs its own `lines`.
void journal_output(journal_lines* lines, const journal_run& run, const char* bytes, std::size_t size) {
    if (handle == -1 || size == 0) return;
    const char* end = bytes + size;
    while (bytes < end) {
        const char* feed = static_cast<const char*>(std::memchr(bytes, '\n', std::size_t(end - bytes)));
        if (feed == nullptr) {
            lines->partial.append(bytes, std::size_t(end - bytes));
            return;
        }
        // A line that lies whole in this piece is sent straight from the caller's buffer; only one
        // begun earlier is joined in `partial`, which must then be cleared or it would be put
        // before the next line.
        if (lines->partial.empty()) {
            send_line(run, bytes, std::size_t(feed - bytes));
        } else {
            lines->partial.append(bytes, std::size_t(feed - bytes));
            send_line(run, lines->partial.data(), lines->partial.size());
            lines->partial.clear();
        }
        bytes = feed + 1;
    }
}

// Sends a last line that had no line feed. It belongs after the final journal_output of the run; a
// second call finds `partial` empty and sends nothing.
void journal_output_end(journal_lines* lines, const journal_run& run) {
    if (handle == -1 || lines->partial.empty()) return;
    send_line(run, lines->partial.data(), lines->partial.size());
    lines->partial.clear();
}
