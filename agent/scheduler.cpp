// The scheduler thread: sleeps until the first event of the list is due (a
// minute at most), runs its action at the event's own priority with the
// program's output in the log, and puts the event back in time order.
#include "agent/scheduler.h"

#include <cstring>

#include "agent/agent.h"
#include "agent/log.h"
#include "agent/run_history.h"
#include "agent/run_queue.h"
#include "common/conditions.h"
#include "common/timeconv.h"
#include "common/tokens.h"

namespace {

constexpr const char* CALLER = "schedule_events";
constexpr const char* GUARDED = "event list";
constexpr int64_t LONGEST_WAIT_MS = 60000;  // requests do not wake the thread
constexpr int PROGRAM_SIZE = 128;           // program name and its NUL
constexpr int ARGUMENT_BLOCK_SIZE = 128;    // program, NUL, arguments, NUL, NUL
constexpr int FAIL_NAME_SIZE = 256;
constexpr const char* ACTION_DELIMITERS = " \t";

// Milliseconds until the first node is due, 0 when it is due already or a run
// by hand waits, at most a minute. Measured in milliseconds so that a due
// event starts within a few of its minute. The list must be held.
int64_t wait_ms(int64_t now_ms) {
    if (run_queue_waiting()) return 0;
    if (event_list == nullptr) return LONGEST_WAIT_MS;
    const time_value due = event_list->next_time;
    if (due > floor_div(now_ms, 1000) + LONGEST_WAIT_MS / 1000) return LONGEST_WAIT_MS;
    const int64_t wait = due * 1000 - now_ms;
    return wait > 0 ? wait : 0;
}

// The node to run now: the oldest run asked for by hand, else the first
// node when it is due; null when none. Marks it running. The list must be
// locked.
event_node* take_next(time_value now) {
    event_node* node = run_queue_take();
    if (node != nullptr) {
        node->run_by_hand = true;
        node->run_due = node->queued_at;
    } else if (event_list != nullptr && event_list->next_time <= now) {
        node = event_list;
        node->run_by_hand = false;
        node->run_due = node->next_time;
    } else {
        return nullptr;
    }
    node->running_since = now;
    return node;
}

// Runs the next action, if any, then schedules its event again from the
// moment the action ended, so occurrences that fell meanwhile are skipped. A
// run by hand leaves the schedule alone unless its time passed meanwhile.
void run_due(int64_t now_ms) {
    lock_list();
    event_node* node = take_next(floor_div(now_ms, 1000));
    unlock_list();
    if (node == nullptr) return;
    action(node);
    lock_list();
    node->running_since = 0;
    if (!node->run_by_hand || node->next_time <= svc_time_now()) {
        event_unlink(node);
        event_insert(node);
    }
    unlock_list();
}

}  // namespace

void schedule_events() {
    for (;;) {
        get_sem(CALLER, GUARDED, event_sem);
        lock_list();
        const int64_t wait = wait_ms(svc_time_now_ms());
        unlock_list();
        rel_sem(CALLER, GUARDED, event_sem);
        // A run asked for by hand wakes the thread early.
        if (wait > 0) svc_sleep_until_woken(long(wait));
        get_sem(CALLER, GUARDED, event_sem);
        run_due(svc_time_now_ms());
        rel_sem(CALLER, GUARDED, event_sem);
    }
}

namespace {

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

void run_action_type(event_node* node) {
    if (node->event->action_type == ACTION_RUN) action_run(node);
    else note_errorf(COND_UNKNOWN_ACTION, "unknown action type in action()");
}

void run_at_own_priority(void* argument) {
    auto* node = static_cast<event_node*>(argument);
    set_priority(0, node->event->priority_class, node->event->priority_value);
    run_action_type(node);
}

}  // namespace

// An event with a priority of its own runs at it, on a thread of its own that
// the scheduler waits for. Changing the scheduler's own priority instead and
// setting it back would not work: class 0 ("keep the class") leaves it idle
// or time-critical after such an event, and a thread without privileges
// cannot leave the idle class again, so later events would start late.
void action(event_node* node) {
    if (node->event->priority_class == PRIORITY_NONE) {
        run_action_type(node);
        return;
    }
    int rc = svc_run_on_own_thread(run_at_own_priority, node);
    if (rc != 0) {
        note_errorf(COND_ACTION, "Can't set priority to class=%d value=%d", node->event->priority_class,
                    node->event->priority_value);
        run_action_type(node);
    }
}

namespace {

// How the program ended, as the history records it.
void result_of(int rc, const exec_result& result, run_result* kind, int32_t* code) {
    *code = RUN_NO_CODE;
    if (rc != 0) {
        *kind = RUN_FAILED;
    } else if (result.termination != 0) {
        *kind = RUN_SIGNAL;
        *code = result.termination;
    } else {
        *kind = result.exit_code == 0 ? RUN_OK : RUN_STATUS;
        *code = result.exit_code;
    }
}

// A run that could not even be laid out is recorded as one that failed to start.
void record_unstarted(const event_node* node) {
    const time_value now = svc_time_now();
    const int64_t run = hist_record_start(node->event->name, node->run_due, now, node->run_by_hand, nullptr);
    hist_record_end(run, now, RUN_FAILED, RUN_NO_CODE, -1);
}

}  // namespace

// Takes the program name off the front of the action string; the rest is the
// argument text, unchanged. The log is held from the start line to the status
// line, so the program's own output lands between them; the history records
// the run with that stretch of the log. An action string with no program
// name, or one too long for the argument block, is noted and nothing runs:
// it is never cut.
void action_run(event_node* node) {
    const event* ev = node->event;
    char program[PROGRAM_SIZE];
    const char* rest = next_token(ev->action_spec, program, PROGRAM_SIZE, "", ACTION_DELIMITERS);
    if (rest == nullptr || program[0] == '\0') {
        note_errorf(COND_ACTION, "No program to run for \"%s\"", ev->name);
        record_unstarted(node);
        return;
    }
    char arguments[ARGUMENT_BLOCK_SIZE];
    if (!make_argument_block(arguments, program, rest)) {
        note_errorf(COND_ACTION, "Action string too long to run for \"%s\"", ev->name);
        record_unstarted(node);
        return;
    }
    get_log();
    log_writef("Starting RUN of \"%s\" with args \"%s\"", program, rest);
    svc_file_identity log_file{};
    const bool placed = log_where(&log_file);
    const run_output output{log_file.device, log_file.inode, log_file.size, -1};
    const int64_t run =
        hist_record_start(ev->name, node->run_due, svc_time_now(), node->run_by_hand, placed ? &output : nullptr);
    char fail_name[FAIL_NAME_SIZE] = "";
    exec_result result{};
    const int rc = dos_exec_pgm(fail_name, sizeof fail_name, EXEC_SYNC, arguments, nullptr, &result,
                                program);
    // Where the output ends, before any further line of ours.
    svc_file_identity after{};
    const bool ended_in_log = placed && log_where(&after) && after.inode == log_file.inode;
    run_result kind;
    int32_t code;
    result_of(rc, result, &kind, &code);
    hist_record_end(run, svc_time_now(), kind, code, ended_in_log ? after.size : -1);
    if (rc != 0) note_errorf(COND_ACTION, "DosExecPgm failed: %d", rc);
    else if (result.termination != 0) log_writef("Program killed by signal %d", result.termination);
    else log_writef("Program terminated with status %d", result.exit_code);
    rel_log();
}

// Brings the thread to the lowest level of the class, then up by `value`, so
// that its level within the class is the value.
void set_priority(int thread_id, int priority_class, int value) {
    dos_set_prty(PRTYS_THREAD, priority_class, -PRIORITY_LEVEL_MOST, thread_id);
    if (dos_set_prty(PRTYS_THREAD, priority_class, value, thread_id) != 0)
        note_errorf(COND_ACTION, "Can't set priority to class=%d value=%d", priority_class, value);
}
