// The running programs: the start of an event's program as a watched child
// (its start line, its history row), its output read from the pipe and kept
// for the history (into the log as it comes when one program runs at a time,
// as one block with its status line at its end when several may), its time
// limit and stop, and its end, learnt from its pidfd: the status line and
// the row's end.
#include "agent/runs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/expect_success.h"
#include "agent/followers.h"
#include "agent/journal.h"
#include "agent/log.h"
#include "agent/pings.h"
#include "agent/run_history.h"
#include "agent/run_world.h"
#include "agent/scheduler.h"
#include "common/conditions.h"
#include "common/tokens.h"
#include "event/flow_rows.h"
#include "event/next_on_clock.h"

namespace {

constexpr int PROGRAM_SIZE = EVENT_TEXT_MOST + 1;         // program name and its NUL
constexpr int ARGUMENT_BLOCK_SIZE = EVENT_TEXT_MOST + 3;  // program, NUL, arguments, NUL, NUL
constexpr int FAIL_NAME_SIZE = 256;
constexpr const char* ACTION_DELIMITERS = " \t";
constexpr std::size_t READ_SIZE = 65536;  // one read of a program's output per turn
// Without a pidfd the end is looked for this often.
constexpr int64_t REAP_POLL_MS = 100;

// Why the agent ended a program, if it did.
enum run_end { END_NONE, END_TIMEOUT, END_STOPPED };

// A run's output as the history keeps it: the first and the last 32 KiB,
// and how much lay between them.
constexpr std::size_t KEEP_HALF = 32 * 1024;

struct output_keep {
    std::string head;
    std::string tail;  // may hold up to twice KEEP_HALF before it is trimmed
    int64_t total = 0;

    void add(const char* bytes, std::size_t size) {
        total += int64_t(size);
        const std::size_t to_head = std::min(size, KEEP_HALF - head.size());
        head.append(bytes, to_head);
        tail.append(bytes + to_head, size - to_head);
        if (tail.size() > 2 * KEEP_HALF) tail.erase(0, tail.size() - KEEP_HALF);
    }
    // The head, a line that says how many bytes were left out (when any
    // were), and the tail.
    std::string text() const {
        const std::size_t kept_tail = std::min(tail.size(), KEEP_HALF);
        const int64_t left_out = total - int64_t(head.size() + kept_tail);
        std::string kept = head;
        if (left_out > 0) {
            if (!kept.empty() && kept.back() != '\n') kept += '\n';
            kept += "[" + std::to_string(left_out) + " bytes left out]\n";
        }
        kept.append(tail, tail.size() - kept_tail, kept_tail);
        return kept;
    }
};

}  // namespace

struct run_entry {
    event_node* node;  // kept until the run ends, even when the event is deleted (node_schedule)
    char name[EVENT_TEXT_SIZE];
    time_value due;
    time_value since;
    bool by_hand;
    int try_number;  // 1 for an occurrence's run, 2 and up for its retries
    int tries;       // for a retry: of at most how many tries
    int64_t history_id;
    time_value begun;  // when its start began: the start of its history row
    program_child child;
    int64_t timeout_minutes;
    int64_t timeout_at = 0;  // svc_monotonic_ms; 0: none
    int64_t kill_at = 0;     // once SIGTERM was sent; 0 before
    bool killed = false;     // SIGKILL was sent
    bool kill_told = false;  // the SIGKILL gets a log line (not at the agent's own end)
    run_end end = END_NONE;
    bool placed = false;  // the output goes into the log file below
    svc_file_identity log_file{};
    bool streamed = true;   // into the log as it comes (one program at a time), else as a block at the end
    log_stream stream;      // the log handle a streamed run's output goes through
    journal_lines journal;  // the line of its output the journal has not had yet
    std::string ping_url;   // the event's Ping-url, as the run started
    output_keep output;
    // Between the making of the child and its exec (several programs that
    // start together go to their exec side by side): the launch, and what
    // the start line and a failed priority's note tell.
    program_launch* launch = nullptr;
    char program[PROGRAM_SIZE] = "";
    std::string arguments_text;
    bool start_logged = false;
    int priority_class = -1;
    int priority_value = 0;
    // A program the last agent left running (set-user-ID, so the kernel
    // spared it): not this agent's child, so its end is seen by polling its
    // group, and how it ended is not known.
    bool left_by_last_agent = false;

    ~run_entry() { log_stream_close(&stream); }
};

namespace {

// Programs that run, and those begun in a batch, not yet through their exec.
std::vector<std::unique_ptr<run_entry>> running;
bool batching = false;  // runs_batch_begin: starts are finished at runs_batch_end

// Lays out "program NUL arguments NUL NUL" as the program loader expects;
// false, with nothing written, when that does not fit.
bool make_argument_block(char (&block)[ARGUMENT_BLOCK_SIZE], const char* program, const char* rest) {
    const std::size_t program_length = std::strlen(program);
    const std::size_t rest_length = std::strlen(rest);
    if (program_length + 1 + rest_length + 2 > ARGUMENT_BLOCK_SIZE) return false;
    std::memcpy(block, program, program_length + 1);
    std::memcpy(block + program_length + 1, rest, rest_length + 1);
    block[program_length + 1 + rest_length + 1] = '\0';
    return true;
}

// A retry's try of the most the event's "Retry" row allows; 0 for a first try.
int tries_of(const event* ev, int try_number) {
    if (try_number < 2) return 0;
    const int tries = ev->has_extras ? event_world_of(ev).retry_count + 1 : 1;
    return std::max(tries, try_number);
}

// A run that could not even be laid out is recorded as one that failed to
// start, with the reason as its output.
void record_unstarted(const event_node* node, time_value due, bool by_hand, int try_number,
                      const std::string& why) {
    const time_value now = svc_time_now();
    const run_start_facts facts{0, 0, try_number, tries_of(node->event, try_number)};
    const int64_t run = hist_record_start(event_name_of(node->event), due, now, by_hand, nullptr, facts);
    const std::string kept = why + "\n";
    hist_record_end(run, now, RUN_FAILED, RUN_NO_CODE, -1, &kept);
    journal_run_end({event_name_of(node->event), run, due, try_number}, RUN_FAILED, RUN_NO_CODE);
    followers_end(event_name_of(node->event), run, RUN_FAILED, RUN_NO_CODE, why.c_str());
}

// The run's end goes to the scheduler, unless its event was deleted while
// it ran (the node then goes now).
void tell_end(const run_entry& run, run_result result) {
    if (!event_node_run_ended(run.node))
        schedule_run_ended(run.node, run.by_hand, result, run.try_number, run.due);
}

// SIGTERM to the run's group, SIGKILL due later. True when this sent it.
bool terminate(run_entry& run, run_end why, int64_t kill_after_ms) {
    if (run.end == END_NONE) run.end = why;
    if (run.kill_at != 0) return false;  // already on its way out
    run.kill_at = svc_monotonic_ms() + kill_after_ms;
    run.kill_told = kill_after_ms == RUN_KILL_AFTER_MS;
    svc_signal_program(run.child, SIGTERM);
    return true;
}

journal_run journal_of(const run_entry& run) { return {run.name, run.history_id, run.due, run.try_number}; }

// Whatever the pipe holds now, into the log, to the followers, and to the
// journal as far as the history keeps it from the front (the rest goes when
// the run ends). False at the end of the output.
bool read_output(run_entry& run) {
    static char buffer[READ_SIZE];
    std::size_t got = 0;
    const int rc = svc_read_output(run.child.output, buffer, sizeof buffer, &got);
    if (rc == EAGAIN) return true;
    if (rc != 0 || got == 0) return false;
    const std::size_t head_before = run.output.head.size();
    run.output.add(buffer, got);
    if (run.streamed) log_stream_write(&run.stream, buffer, got);
    journal_output(&run.journal, journal_of(run), buffer, run.output.head.size() - head_before);
    followers_output(run.name, run.history_id, buffer, got);
    return true;
}

// The run's end beyond the log and the history: the rest of its output kept
// past its head and the end entry in the journal, the end to its followers.
void tell_outside(run_entry& run, const std::string& kept, run_result kind, int32_t code, const char* line) {
    const journal_run journal = journal_of(run);
    const std::size_t head = std::min(run.output.head.size(), kept.size());
    journal_output(&run.journal, journal, kept.data() + head, kept.size() - head);
    journal_output_end(&run.journal, journal);
    journal_run_end(journal, kind, code);
    followers_end(run.name, run.history_id, kind, code, line);
    pings_run_end(run.name, run.ping_url, kind, code, kept);
    if (kind == RUN_OK) expect_on_ok(run.name, svc_time_now());
}

// What is left in the pipe once the program has ended, as far as it is there
// now: a child of the program that keeps the pipe open is not waited for.
void drain_output(run_entry& run) {
    for (int reads = 0; run.child.output >= 0 && reads < 16; ++reads)
        if (!read_output(run)) break;
    svc_close_output(&run.child);
}

// How the program ended, as the history records it.
void result_of(const run_entry& run, const exec_result& result, run_result* kind, int32_t* code) {
    *code = RUN_NO_CODE;
    if (result.termination != 0) {
        *kind = RUN_SIGNAL;
        *code = result.termination;
    } else {
        *kind = result.exit_code == 0 ? RUN_OK : RUN_STATUS;
        *code = result.exit_code;
    }
    if (run.end == END_TIMEOUT) *kind = RUN_TIMEOUT;
    if (run.end == END_STOPPED) *kind = RUN_STOPPED;
}

// Where the output of a run that runs beside others goes: written as one
// block at the end of the log (cut as the history keeps it), and the range
// it takes there. False when the log could not take it. The log must be held.
bool write_block(const std::string& kept, run_output* where) {
    svc_file_identity before{}, after{};
    const bool placed = log_where(&before);
    log_append(kept.data(), kept.size());
    if (!placed || !log_where(&after) || after.inode != before.inode) return false;
    *where = {before.device, before.inode, before.size, after.size};
    return true;
}

// The program has ended: its last output, the row's end, the status line.
void finish(std::unique_ptr<run_entry> run, const exec_result& result) {
    drain_output(*run);
    log_stream_close(&run->stream);  // the output made durable before the end line
    const std::string kept = run->output.text();
    svc_file_identity after{};
    get_log();
    run_output block{};
    const bool in_block = !run->streamed && write_block(kept, &block);
    const bool ended_in_log =
        run->streamed && run->placed && log_where(&after) && after.inode == run->log_file.inode;
    run_result kind;
    int32_t code;
    result_of(*run, result, &kind, &code);
    const int64_t output_end = in_block ? block.end : ended_in_log ? after.size : -1;
    hist_record_end(run->history_id, svc_time_now(), kind, code, output_end, &kept,
                    in_block ? &block : nullptr);
    char line[64];
    if (result.termination != 0)
        std::snprintf(line, sizeof line, "Program killed by signal %d", result.termination);
    else
        std::snprintf(line, sizeof line, "Program terminated with status %d", result.exit_code);
    log_write(line);
    rel_log();
    tell_outside(*run, kept, kind, code, line);
    tell_end(*run, kind);
}

// A program the last agent left running has gone.
void finish_left(std::unique_ptr<run_entry> run) {
    const run_result kind = run->end == END_STOPPED ? RUN_STOPPED : RUN_INTERRUPTED;
    hist_record_end(run->history_id, svc_time_now(), kind, RUN_NO_CODE, -1);
    get_log();
    log_writef("The program of \"%s\" from before the restart has ended", run->name);
    rel_log();
    tell_end(*run, kind);
}

// Reaps the run's program if it has ended; true when it had.
bool reap(std::size_t index) {
    run_entry& run = *running[index];
    if (run.left_by_last_agent) {
        if (svc_group_alive(run.child.pid)) return false;
        std::unique_ptr<run_entry> ended = std::move(running[index]);
        running.erase(running.begin() + std::ptrdiff_t(index));
        finish_left(std::move(ended));
        return true;
    }
    exec_result result{};
    const int rc = svc_reap_program(&run.child, &result);
    if (rc == EAGAIN) return false;
    if (rc != 0) {
        note_errorf(COND_ACTION, "Can't learn how \"%s\" ended: %s", run.name, svc_last_failure());
        result = {SIGKILL, -SIGKILL};
    }
    std::unique_ptr<run_entry> ended = std::move(running[index]);
    running.erase(running.begin() + std::ptrdiff_t(index));
    finish(std::move(ended), result);
    return true;
}

std::size_t index_of(const run_entry* run) {
    for (std::size_t i = 0; i < running.size(); ++i)
        if (running[i].get() == run) return i;
    return running.size();
}

void on_output(void* data) {
    const std::size_t index = index_of(static_cast<run_entry*>(data));
    if (index == running.size()) return;
    run_entry& run = *running[index];
    if (run.child.output >= 0 && !read_output(run)) svc_close_output(&run.child);
}

void on_end(void* data) {
    const std::size_t index = index_of(static_cast<run_entry*>(data));
    if (index < running.size()) reap(index);
}

enum start_outcome { STARTED, LAUNCHED, NOT_LAID_OUT, NOT_STARTED };

// Notes why nothing runs, and keeps the text for the run's record.
void note_why(std::string* why, const char* format, const char* name) {
    char text[EVENT_TEXT_SIZE + 64];
    std::snprintf(text, sizeof text, format, name);
    note_errorf(COND_ACTION, "%s", text);
    *why = text;
}

// The run's start line, once. The log must be held.
void log_start(run_entry& run) {
    if (run.start_logged) return;
    run.start_logged = true;
    log_writef("Starting RUN of \"%s\" with args \"%s\"", run.program, run.arguments_text.c_str());
}

// The run's history row as it starts, with its program's process id once
// it has one.
void record_start(run_entry& run) {
    const run_output output{run.log_file.device, run.log_file.inode, run.log_file.size, -1};
    run.history_id = hist_record_start(run.name, run.due, run.begun, run.by_hand,
                                       run.placed && run.streamed ? &output : nullptr,
                                       {run.history_id, run.child.pid, run.try_number, run.tries});
    journal_run_start(journal_of(run), run.program, run.arguments_text.c_str());
    pings_run_start(run.name, run.ping_url);
}

// A program that could not start: its row, with the reason as its output,
// ended as failed, and the note. The log must be held.
void record_failed_start(run_entry& run, int rc, bool directory_found, const std::string& directory) {
    log_start(run);
    record_start(run);
    svc_file_identity after{};
    const bool ended_in_log = run.placed && log_where(&after) && after.inode == run.log_file.inode;
    // With the reason a person can read: "No such file or directory" for 2.
    char text[160];
    std::snprintf(text, sizeof text, "DosExecPgm failed: %d (%s)", rc, svc_error_text(rc));
    const std::string reason = directory_found ? text : "Directory \"" + directory + "\" not found";
    const std::string kept = reason + "\n";
    hist_record_end(run.history_id, svc_time_now(), RUN_FAILED, RUN_NO_CODE, ended_in_log ? after.size : -1,
                    &kept);
    if (directory_found) note_errorf(COND_ACTION, "%s", text);
    tell_outside(run, kept, RUN_FAILED, RUN_NO_CODE, reason.c_str());
}

// Begins the program of an action string: its start line (now when its
// output goes into the log as it comes, else when its start is finished),
// its history row, and its child, which goes on to its exec while the
// caller goes on. An action string with no program name, or one too long
// for the argument block, is noted and nothing runs: it is never cut.
// LAUNCHED leaves the log held until finish_program.
start_outcome begin_program(run_entry& run, const event* ev, std::string* why) {
    const char* rest = next_token(event_action_of(ev), run.program, PROGRAM_SIZE, "", ACTION_DELIMITERS);
    if (rest == nullptr || run.program[0] == '\0') {
        note_why(why, "No program to run for \"%s\"", event_name_of(ev));
        return NOT_LAID_OUT;
    }
    char arguments[ARGUMENT_BLOCK_SIZE];
    if (!make_argument_block(arguments, run.program, rest)) {
        note_why(why, "Action string too long to run for \"%s\"", event_name_of(ev));
        return NOT_LAID_OUT;
    }
    run.arguments_text = rest;
    if (ev->has_extras) run.ping_url = event_flow_of(ev).ping_url;
    run.priority_class = ev->priority_class;
    run.priority_value = ev->priority_value;
    get_log();
    // Where the output starts, when it goes to the log as it comes.
    if (run.streamed) {
        log_start(run);
        log_stream_open(&run.stream);
    }
    run.placed = run.streamed && log_where(&run.log_file);
    run.begun = svc_time_now();
    run.tries = tries_of(ev, run.try_number);
    run.history_id = hist_new_run_id();
    // Its own directory and environment: nothing runs elsewhere when the
    // directory is missing.
    const std::string directory = run_directory(ev, svc_home_directory());
    const int32_t due_east = int32_t(event_calendar_of(ev, run.due, agent_clock) - run.due);
    const std::string environment =
        run_environment(ev, svc_environment(), {run.name, run.due, due_east, run.history_id, run.by_hand},
                        {svc_home_directory(), svc_user_name()});
    const program_start start{run.program,       arguments,          environment.c_str(),
                              directory.c_str(), ev->priority_class, ev->priority_value};
    char fail_name[FAIL_NAME_SIZE] = "";
    const bool directory_found = svc_is_directory(directory.c_str());
    int rc = ENOENT;
    if (directory_found) {
        rc = svc_begin_program(start, &run.launch, fail_name, sizeof fail_name);
    } else {
        log_start(run);
        log_writef("Directory \"%s\" not found", directory.c_str());
    }
    if (rc == 0) return LAUNCHED;
    record_failed_start(run, rc, directory_found, directory);
    rel_log();
    return NOT_STARTED;
}

// Waits for the begun program's exec; lets go of the log.
start_outcome finish_program(run_entry& run) {
    log_start(run);
    char fail_name[FAIL_NAME_SIZE] = "";
    const int rc = svc_finish_program(run.launch, &run.child, fail_name, sizeof fail_name);
    run.launch = nullptr;
    if (rc != 0)
        record_failed_start(run, rc, true, "");
    else if (run.child.priority_error != 0)
        note_errorf(COND_ACTION, "Can't set priority to class=%d value=%d", run.priority_class,
                    run.priority_value);
    rel_log();
    return rc == 0 ? STARTED : NOT_STARTED;
}

// A begun run's start finished: it runs (true), or is ended as failed.
bool complete_start(std::unique_ptr<run_entry> run) {
    if (finish_program(*run) != STARTED) {
        tell_end(*run, RUN_FAILED);
        return false;
    }
    record_start(*run);
    running.push_back(std::move(run));
    return true;
}

}  // namespace

bool run_start(event_node* node, time_value due, bool by_hand, int try_number) {
    const event* ev = node->event;
    if (ev->action_type != ACTION_RUN) {
        note_errorf(COND_UNKNOWN_ACTION, "unknown action type in action()");
        return false;
    }
    auto run = std::make_unique<run_entry>();
    run->node = node;
    std::snprintf(run->name, sizeof run->name, "%s", event_name_of(ev));
    run->due = due;
    run->since = svc_time_now();
    run->by_hand = by_hand;
    run->try_number = try_number;
    run->history_id = 0;
    run->timeout_minutes = ev->timeout;
    if (ev->timeout != LIMIT_NONE) run->timeout_at = svc_monotonic_ms() + int64_t(ev->timeout) * 60000;
    run->streamed = agent_jobs == 1;
    std::string why;
    const start_outcome outcome = begin_program(*run, ev, &why);
    if (outcome == NOT_LAID_OUT) record_unstarted(node, due, by_hand, try_number, why);
    if (outcome != LAUNCHED) {
        schedule_run_ended(node, by_hand, RUN_FAILED, try_number, due);
        return false;
    }
    schedule_of(node).run = run.get();
    if (!batching) return complete_start(std::move(run));
    running.push_back(std::move(run));  // holds its slot; finished by runs_batch_end
    return true;
}

void runs_take_up(event_node* node, const left_running& left) {
    auto run = std::make_unique<run_entry>();
    run->node = node;
    std::snprintf(run->name, sizeof run->name, "%s", event_name_of(node->event));
    run->due = left.started;
    run->since = left.started;
    run->by_hand = left.manual;
    run->try_number = 1;
    run->history_id = left.id;
    run->child.pid = left.group;
    run->timeout_minutes = LIMIT_NONE;
    run->streamed = false;
    run->left_by_last_agent = true;
    schedule_of(node).run = run.get();
    running.push_back(std::move(run));
    get_log();
    log_writef(
        "The program of \"%s\" (process group %d) runs on from before the restart; "
        "the event does not run beside it",
        event_name_of(node->event), left.group);
    rel_log();
}

void runs_batch_begin() { batching = true; }

void runs_batch_end() {
    batching = false;
    std::vector<std::unique_ptr<run_entry>> begun;
    for (auto at = running.begin(); at != running.end();) {
        if ((*at)->launch != nullptr) {
            begun.push_back(std::move(*at));
            at = running.erase(at);
        } else {
            ++at;
        }
    }
    for (auto& run : begun) complete_start(std::move(run));
}

int runs_active() { return int(running.size()); }

bool run_of(const event_node* node, time_value* since, bool* by_hand) {
    const run_entry* run = schedule_seen(node).run;
    if (run == nullptr) return false;
    *since = run->since;
    *by_hand = run->by_hand;
    return true;
}

void runs_each_node(void (*put)(const event_node* node, void* context), void* context) {
    for (const auto& run : running) put(run->node, context);
}

void runs_each(void (*put)(const running_entry* entry, void* context), void* context) {
    std::vector<running_entry> entries;
    for (const auto& run : running) {
        running_entry e{};
        std::memcpy(e.name, run->name, sizeof e.name);
        e.history_id = run->history_id;
        e.start = run->since;
        e.pid = int32_t(run->child.pid);
        e.by_hand = run->by_hand;
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(),
              [](const running_entry& a, const running_entry& b) { return a.history_id < b.history_id; });
    for (const running_entry& e : entries) put(&e, context);
}

bool runs_output_so_far(int64_t history_id, std::string* text) {
    for (auto& run : running)
        if (run->history_id == history_id && history_id != 0) {
            *text = run->output.text();
            return true;
        }
    return false;
}

bool runs_stop(const event_node* node) {
    run_entry* run = schedule_seen(node).run;
    if (run == nullptr) return false;
    if (terminate(*run, END_STOPPED, RUN_KILL_AFTER_MS)) {
        get_log();
        log_writef("Stop of \"%s\" asked: SIGTERM to its process group", run->name);
        rel_log();
    }
    return true;
}

void runs_stop_all(int64_t grace_ms) {
    for (auto& run : running) terminate(*run, END_STOPPED, grace_ms);
}

void runs_kill_all() {
    for (auto& run : running)
        if (run->launch == nullptr) svc_signal_program(run->child, SIGKILL);
}

void runs_sources(loop_sources& sources) {
    for (auto& run : running) {
        if (run->child.output >= 0) sources.push_back({run->child.output, on_output, run.get()});
        if (run->child.pidfd >= 0) sources.push_back({run->child.pidfd, on_end, run.get()});
    }
}

int64_t runs_next_limit_ms() {
    int64_t next = 0;
    auto consider = [&](int64_t at) {
        if (at != 0 && (next == 0 || at < next)) next = at;
    };
    for (auto& run : running) {
        if (run->launch != nullptr) continue;
        if (run->child.pidfd < 0) consider(svc_monotonic_ms() + REAP_POLL_MS);
        if (run->killed) continue;
        consider(run->kill_at != 0 ? run->kill_at : run->timeout_at);
    }
    return next;
}

// Time limits that have come: a timeout's SIGTERM, a SIGKILL after it, and
// the end of programs that have no pidfd to tell it.
void runs_on_limits(int64_t now_ms) {
    for (std::size_t i = 0; i < running.size();) {
        run_entry& run = *running[i];
        if (run.launch != nullptr) {  // not yet through its exec
            ++i;
            continue;
        }
        if (run.kill_at == 0 && run.timeout_at != 0 && now_ms >= run.timeout_at &&
            terminate(run, END_TIMEOUT, RUN_KILL_AFTER_MS)) {
            get_log();
            log_writef("Timeout of \"%s\" after %lld min: SIGTERM to its process group", run.name,
                       static_cast<long long>(run.timeout_minutes));
            rel_log();
        }
        if (run.kill_at != 0 && !run.killed && now_ms >= run.kill_at) {
            run.killed = true;
            svc_signal_program(run.child, SIGKILL);
            if (run.kill_told) {
                get_log();
                log_writef("\"%s\" still running %lld s after SIGTERM: SIGKILL to its process group",
                           run.name, static_cast<long long>(RUN_KILL_AFTER_MS / 1000));
                rel_log();
            }
        }
        if (run.child.pidfd < 0 && reap(i)) continue;
        ++i;
    }
}
