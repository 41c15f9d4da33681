// The scheduler thread: sleeps until the first event of the list is due, a
// change of the list or a set of the clock, runs the due event's action at
// its own priority with the program's output in the log (or skips it when it
// is later than its deadline), and puts the event back in time order.
#include "agent/scheduler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/action_watch.h"
#include "agent/agent.h"
#include "agent/last_due.h"
#include "agent/log.h"
#include "agent/run_history.h"
#include "agent/run_queue.h"
#include "common/conditions.h"
#include "common/timeconv.h"
#include "common/tokens.h"
#include "event/next_on_clock.h"

namespace {

constexpr const char* CALLER = "schedule_events";
constexpr const char* GUARDED = "event list";
// The alarm also ends on every change of the list and every set of the clock;
// this is only a bound for the case that the alarm cannot be had.
constexpr int64_t LONGEST_WAIT_MS = 60000;
// A step back of the clock by at most this much does not run again what ran
// in the minutes it went back over; a longer one is taken as the correction
// of a clock that was wrong, and events are scheduled from the new time.
constexpr time_value LONGEST_REPEAT_GUARD = 3 * 60 * 60;
constexpr int PROGRAM_SIZE = 128;         // program name and its NUL
constexpr int ARGUMENT_BLOCK_SIZE = 128;  // program, NUL, arguments, NUL, NUL
constexpr int FAIL_NAME_SIZE = 256;
constexpr const char* ACTION_DELIMITERS = " \t";

alarm_handle scheduler_alarm = 0;  // 0: none, the thread sleeps its bounded waits

// The action that runs now: one at a time. Only the scheduler changes it,
// with the list locked.
struct running_action {
    event_node* node;  // null while none runs
    time_value since;
    bool by_hand;    // asked for by hand
    time_value due;  // the minute it was due
};

running_action running{};

// The wall-clock moment in milliseconds at which the first node is due (now
// when a run by hand waits), at most a minute ahead. Measured in milliseconds
// so that a due event starts within a few of its minute. The list must be
// locked.
int64_t wake_time_ms(int64_t now_ms) {
    const int64_t latest = now_ms + LONGEST_WAIT_MS;
    if (run_queue_waiting()) return now_ms;
    if (event_list == nullptr) return latest;
    const time_value due = event_list->next_time;
    return due > floor_div(latest, 1000) ? latest : due * 1000;
}

// Whole minutes from `due` to `now`: a run 5 minutes 30 seconds late is 5
// minutes late.
int64_t minutes_late(time_value due, time_value now) { return floor_div(now - due, 60); }

// Where the next occurrence is looked for: now, or, when the clock has just
// been stepped back over the node's last run, that run's minute, so that no
// minute runs twice.
time_value schedule_from(const event_node* node, time_value now) {
    const time_value last_due = last_due_of(node);
    if (last_due > now && last_due - now <= LONGEST_REPEAT_GUARD) return last_due;
    return now;
}

// Puts the node back in time order, its next occurrence looked for from now.
// The list must be locked.
void reschedule(event_node* node, time_value now) {
    event_unlink(node);
    event_insert_at(node, event_next_time(node, schedule_from(node, now)));
}

// An event with a deadline that could not start on time stands for the
// latest of its minutes that has come, once however many were missed: its
// run is due then. True when even that is later than the deadline.
bool beyond_deadline(event_node* node, time_value now) {
    const event* ev = node->event;
    if (ev->deadline == LIMIT_NONE) return false;
    const time_value latest = previous_occurrence_on(ev, now, agent_clock);
    if (latest != TIME_NEVER && latest > running.due) running.due = latest;
    return minutes_late(running.due, now) > ev->deadline;
}

// The node to run now: the oldest run asked for by hand, else the first
// node when it is due; null when none. Marks it running. The list must be
// locked.
event_node* take_next(time_value now) {
    time_value queued_at = 0;
    if (event_node* node = run_queue_take(&queued_at); node != nullptr)
        running = {node, now, true, queued_at};
    else if (event_list != nullptr && event_list->next_time <= now)
        running = {event_list, now, false, event_list->next_time};
    return running.node;
}

void record_skip(const event_node* node, time_value due, time_value now) {
    char when[32];
    format_date_time(when, due, agent_clock);
    get_log();
    log_writef("Skipped \"%s\", due %.17s: %lld min late, deadline %d min", event_name_of(node->event), when,
               static_cast<long long>(minutes_late(due, now)), int(node->event->deadline));
    rel_log();
    hist_record_skip(event_name_of(node->event), due, now);
}

// Runs the next action, if any, then schedules its event again from the
// moment the action ended, so occurrences that fell meanwhile are skipped. A
// run by hand leaves the schedule alone unless its time passed meanwhile. A
// scheduled run later than its event's deadline is skipped instead.
void run_due(int64_t now_ms) {
    if (svc_stop_signal() != 0) return;  // the agent is ending: start nothing more
    const time_value now = floor_div(now_ms, 1000);
    lock_list();
    event_node* node = take_next(now);
    const bool skip = node != nullptr && !running.by_hand && beyond_deadline(node, now);
    const time_value due = running.due;
    if (skip) {
        running = {};
        last_due_set(node, due);
        reschedule(node, now);
    }
    unlock_list();
    if (node == nullptr) return;
    if (skip) {
        record_skip(node, due, now);  // the semaphore keeps the node alive
        return;
    }
    action(node);
    lock_list();
    const bool by_hand = running.by_hand;
    running = {};
    if (!by_hand) last_due_set(node, due);
    if (!by_hand || node->next_time <= svc_time_now()) reschedule(node, svc_time_now());
    unlock_list();
}

void log_clock_jump(const clock_jump& jump) {
    get_log();
    if (jump.asleep_ms >= 1000)
        log_writef("Resumed after %lld s asleep; next times computed again",
                   static_cast<long long>(jump.asleep_ms / 1000));
    else
        log_writef("Clock set by %+lld s; next times computed again",
                   static_cast<long long>(jump.wall_ms / 1000));
    rel_log();
}

// After a set of the clock every next time that has not come is computed
// again (a step back moves them earlier); those that have come stay, so that
// the minutes a step forward or a sleep went over count as missed.
void clock_was_set(const clock_jump& jump) {
    log_clock_jump(jump);
    const time_value now = svc_time_now();
    lock_list();
    std::vector<event_node*> waiting;
    for (event_node* node = event_list; node != nullptr; node = node->next)
        if (node->next_time > now) waiting.push_back(node);
    for (event_node* node : waiting) reschedule(node, now);
    unlock_list();
}

// Sleeps until `until_ms`, a change of the list or a set of the clock.
alarm_reason wait_until(int64_t until_ms, clock_jump* jump) {
    alarm_reason reason = ALARM_DUE;
    if (scheduler_alarm == 0 || svc_alarm_wait(scheduler_alarm, until_ms, &reason, jump) != 0) {
        const int64_t wait = until_ms - svc_time_now_ms();
        if (wait > 0) dos_sleep(long(wait > LONGEST_WAIT_MS ? LONGEST_WAIT_MS : wait));
        return ALARM_DUE;
    }
    return reason;
}

// Whether the history holds a run (or skip) of the event for `due` or later.
// -1 when there is no history to ask.
int has_run_since(const event* ev, time_value due) {
    run_record last;
    const int found = hist_last_run(event_name_of(ev), &last);
    if (found <= 0) return found;
    return last.due >= due || last.start >= due ? 1 : 0;
}

}  // namespace

bool scheduler_running(const event_node* node, time_value* since, bool* by_hand) {
    if (running.node == nullptr || running.node != node) return false;
    *since = running.since;
    *by_hand = running.by_hand;
    return true;
}

// The last of its minutes that came before the start is due now unless the
// history has a run for it: the scheduler then runs it when it is within the
// deadline and records a skip when it is not. Without a history nothing is
// made up, since that could run a minute twice. The events are taken in
// list order, so that those due in the same minute keep it.
void schedule_missed_at_start(std::vector<event_node*> with_deadline) {
    const time_value now = svc_time_now();
    std::vector<std::pair<event_node*, time_value>> missed;
    lock_list();
    std::sort(with_deadline.begin(), with_deadline.end(), [](const event_node* a, const event_node* b) {
        return a->next_time != b->next_time ? a->next_time < b->next_time : a->order < b->order;
    });
    for (event_node* node : with_deadline) {
        const event* ev = node->event;
        if (ev->deadline == LIMIT_NONE || ev->disabled) continue;
        const time_value due = previous_occurrence_on(ev, now, agent_clock);
        if (due != TIME_NEVER && has_run_since(ev, due) == 0) missed.emplace_back(node, due);
    }
    for (auto [node, due] : missed) {
        event_unlink(node);
        event_insert_at(node, due);
    }
    unlock_list();
}

void schedule_init() {
    if (svc_alarm_create(&scheduler_alarm) != 0) {
        note_errorf(COND_ACTION, "Can't create the scheduler's alarm: %s", svc_last_failure());
        scheduler_alarm = 0;
    }
}

void schedule_changed() {
    if (scheduler_alarm != 0) svc_alarm_ring(scheduler_alarm);
}

void schedule_events() {
    for (;;) {
        // The agent is ending: leave the list to the stop.
        if (svc_stop_signal() != 0) {
            dos_sleep(LONGEST_WAIT_MS);
            continue;
        }
        get_sem(CALLER, GUARDED, event_sem);
        lock_list();
        const int64_t until = wake_time_ms(svc_time_now_ms());
        unlock_list();
        rel_sem(CALLER, GUARDED, event_sem);
        clock_jump jump{};
        const alarm_reason reason = until > svc_time_now_ms() ? wait_until(until, &jump) : ALARM_DUE;
        get_sem(CALLER, GUARDED, event_sem);
        if (reason == ALARM_CLOCK_SET)
            clock_was_set(jump);
        else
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
    if (node->event->action_type == ACTION_RUN)
        action_run(node);
    else
        note_errorf(COND_UNKNOWN_ACTION, "unknown action type in action()");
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
    const int64_t run =
        hist_record_start(event_name_of(node->event), running.due, now, running.by_hand, nullptr);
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
    const char* rest = next_token(event_action_of(ev), program, PROGRAM_SIZE, "", ACTION_DELIMITERS);
    if (rest == nullptr || program[0] == '\0') {
        note_errorf(COND_ACTION, "No program to run for \"%s\"", event_name_of(ev));
        record_unstarted(node);
        return;
    }
    char arguments[ARGUMENT_BLOCK_SIZE];
    if (!make_argument_block(arguments, program, rest)) {
        note_errorf(COND_ACTION, "Action string too long to run for \"%s\"", event_name_of(ev));
        record_unstarted(node);
        return;
    }
    get_log();
    log_writef("Starting RUN of \"%s\" with args \"%s\"", program, rest);
    svc_file_identity log_file{};
    const bool placed = log_where(&log_file);
    const run_output output{log_file.device, log_file.inode, log_file.size, -1};
    const int64_t run = hist_record_start(event_name_of(ev), running.due, svc_time_now(), running.by_hand,
                                          placed ? &output : nullptr);
    char fail_name[FAIL_NAME_SIZE] = "";
    exec_result result{};
    watch_start(ev);
    const int rc = dos_exec_pgm(fail_name, sizeof fail_name, EXEC_SYNC, arguments, nullptr, &result, program);
    const watch_end ended_by = watch_finish();
    // Where the output ends, before any further line of ours.
    svc_file_identity after{};
    const bool ended_in_log = placed && log_where(&after) && after.inode == log_file.inode;
    run_result kind;
    int32_t code;
    result_of(rc, result, &kind, &code);
    if (rc == 0 && ended_by == WATCH_TIMEOUT) kind = RUN_TIMEOUT;
    if (rc == 0 && ended_by == WATCH_STOPPED) kind = RUN_STOPPED;
    hist_record_end(run, svc_time_now(), kind, code, ended_in_log ? after.size : -1);
    if (rc != 0)
        note_errorf(COND_ACTION, "DosExecPgm failed: %d", rc);
    else if (result.termination != 0)
        log_writef("Program killed by signal %d", result.termination);
    else
        log_writef("Program terminated with status %d", result.exit_code);
    rel_log();
}

// Brings the thread to the lowest level of the class, then up by `value`, so
// that its level within the class is the value.
void set_priority(int thread_id, int priority_class, int value) {
    dos_set_prty(PRTYS_THREAD, priority_class, -PRIORITY_LEVEL_MOST, thread_id);
    if (dos_set_prty(PRTYS_THREAD, priority_class, value, thread_id) != 0)
        note_errorf(COND_ACTION, "Can't set priority to class=%d value=%d", priority_class, value);
}
