// The scheduler: the alarm of the first event due, and the turn that starts
// what is due as far as the slots for programs allow (runs asked for by hand
// first, then the list in time order), skips a minute that comes while its
// event still runs or that is later than its deadline, puts each started
// event back in time order at once, and handles sets of the clock.
#include "agent/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/chains.h"
#include "agent/journal.h"
#include "agent/log.h"
#include "agent/retries.h"
#include "agent/run_history.h"
#include "agent/run_queue.h"
#include "agent/runs.h"
#include "agent/schedule_decision.h"
#include "agent/wait_sources.h"
#include "common/conditions.h"
#include "common/timeconv.h"
#include "common/tokens.h"
#include "event/flow_rows.h"
#include "event/next_on_clock.h"
#include "event/world_text.h"

namespace {

// The alarm also ends on every set of the clock, and the loop turns on every
// change; this is only a bound for the case that the alarm cannot be had.
constexpr int64_t LONGEST_WAIT_MS = 60000;
// A step back of the clock by at most this much does not run again what ran
// in the minutes it went back over; a longer one is taken as the correction
// of a clock that was wrong, and events are scheduled from the new time.
constexpr time_value LONGEST_REPEAT_GUARD = 3 * 60 * 60;

alarm_handle scheduler_alarm = 0;  // 0: none, the loop wakes at least once a minute

constexpr const char* MISSED_REASON = "the agent was not running";
time_value alive_noted = 0;  // what the history was last told, at most once a second

// The history keeps the last moment the agent ran, so that the next start
// knows which minutes passed without it: each turn tells it.
void note_alive(time_value now) {
    if (now == alive_noted) return;
    alive_noted = now;
    hist_set_agent_alive(now);
}
bool turn_wanted = true;     // a change, an end or the alarm: look at the list again
bool lines_batched = false;  // the log keeps the turn's lines for one write at its end

// Where the next occurrence is looked for: now, or, when the clock has just
// been stepped back over the node's last run, that run's minute, so that no
// minute runs twice.
time_value schedule_from(const event_node* node, time_value now) {
    const time_value last_due = schedule_seen(node).last_due;
    if (last_due > now && last_due - now <= LONGEST_REPEAT_GUARD) return last_due;
    return now;
}

// Puts the node back in time order, its next occurrence looked for from now.
void reschedule(event_node* node, time_value now) {
    event_unlink(node);
    event_insert_at(node, event_next_time(node, schedule_from(node, now)));
}

// What a skip's log line says after the minute: the reason, with the
// deadline it missed or the end of the pause it fell in.
std::string skip_words(const event_node* node, time_value due, time_value now, const char* reason) {
    char words[128 + WORLD_MINUTE_SIZE];
    if (std::strcmp(reason, SKIP_LATE) == 0) {
        std::snprintf(words, sizeof words, "%lld min late, deadline %d min",
                      static_cast<long long>(floor_div(now - due, 60)), int(node->event->deadline));
        return words;
    }
    char until[WORLD_MINUTE_SIZE] = "";
    if (std::strcmp(reason, "paused") == 0 && node->event->has_extras) {
        const int64_t paused_until = event_world_of(node->event).paused_until;
        if (paused_until != PAUSE_NONE) world_format_minute(until, paused_until);
    }
    std::snprintf(words, sizeof words, "%s%s%s", reason, until[0] != '\0' ? " until " : "", until);
    return words;
}

// The one writer of occurrences not run: a log line with the reason, and a
// skipped (or missed) row whose output is that line.
void record_skip(const event_node* node, time_value due, time_value now, const char* reason,
                 run_result result = RUN_SKIPPED) {
    char when[32];
    format_date_time(when, due, agent_clock);
    // The row names where its line lies in the log, so the line goes there
    // now, after those kept for the turn so far.
    if (lines_batched) log_batch_end();
    get_log();
    svc_file_identity before{};
    const bool placed = log_where(&before);
    const std::string words = skip_words(node, due, now, reason);
    log_writef("%s \"%s\", due %.17s: %s", result == RUN_MISSED ? "Missed" : "Skipped",
               event_name_of(node->event), when, words.c_str());
    svc_file_identity after{};
    const bool ended = placed && log_where(&after) && after.inode == before.inode;
    const run_output line{before.device, before.inode, before.size, ended ? after.size : -1};
    hist_record_skip(event_name_of(node->event), due, now, placed ? &line : nullptr, result);
    rel_log();
    journal_not_run(result == RUN_MISSED ? "missed" : "skipped", event_name_of(node->event), due,
                    words.c_str());
    if (lines_batched) log_batch_begin();
}

// The state the turn's decisions are made from.
turn_state state_now(time_value now) {
    turn_state state{
        now, agent_clock, std::max(0, agent_jobs - runs_active()), {}, {wait_unmet, chains_only_if_reason}};
    runs_each_node(
        [](const event_node* node, void* context) {
            static_cast<std::vector<const event_node*>*>(context)->push_back(node);
        },
        &state.running);
    return state;
}

// Carries out one decision of the turn. A scheduled occurrence that is run
// or skipped is put back in time order at once, so the minutes that come
// while it runs find it running.
void carry_out(const turn_decision& d, time_value now) {
    event_node* node = d.node;
    if (d.source == FROM_QUEUE) {
        if (d.kind != DECIDE_START) return;
        run_queue_drop(node);
        run_start(node, d.due, true);
    } else if (d.source == FROM_SCHEDULE) {
        if (d.kind == DECIDE_WAIT) return;
        if (d.kind == DECIDE_SKIP) record_skip(node, d.due, now, d.text.empty() ? d.reason : d.text.c_str());
        schedule_of(node).last_due = d.due;
        reschedule(node, now);
        if (d.kind == DECIDE_START) run_start(node, d.due, false);
    } else if (d.kind != DECIDE_WAIT) {
        retry_cancel(node);
        if (d.kind == DECIDE_START) run_start(node, d.due, false, d.try_number);
    }
}

// The wall-clock moment in milliseconds at which the first node that is not
// waiting for a slot is due, at most a minute ahead.
int64_t wake_time_ms(int64_t now_ms) {
    const int64_t latest = now_ms + LONGEST_WAIT_MS;
    const time_value now = floor_div(now_ms, 1000);
    const event_node* node = event_list;
    while (node != nullptr && node->next_time <= now) node = node->next;
    time_value next = node != nullptr ? node->next_time : TIME_NEVER;
    const time_value retry = retries_next();
    if (retry > now) next = std::min(next, retry);  // a try that waits for a slot waits for an end
    if (next == TIME_NEVER) return latest;
    return next > floor_div(latest, 1000) ? latest : next * 1000;
}

// Makes every enabled event whose flow rows `wanted` picks due now: once,
// however many of its minutes a sleep went over.
template <typename Wanted>
void due_now_if(time_value now, Wanted wanted) {
    if (event_list_with_extras() == 0) return;  // no event has a flow row
    std::vector<event_node*> picked;
    for (event_node* node = event_list; node != nullptr; node = node->next)
        if (node->event->has_extras && !node->event->disabled && wanted(event_flow_of(node->event)))
            picked.push_back(node);
    for (event_node* node : picked) {
        event_unlink(node);
        event_insert_at(node, now);
    }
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
    std::vector<event_node*> waiting;
    for (event_node* node = event_list; node != nullptr; node = node->next)
        if (node->next_time > now) waiting.push_back(node);
    for (event_node* node : waiting) reschedule(node, now);
    if (jump.asleep_ms >= 1000) due_now_if(now, [](const event_flow& flow) { return flow.at_resume; });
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
    return run_of(node, since, by_hand);
}

// The last of its minutes that came before the start is due now unless the
// history has a run for it: the scheduler then runs it when it is within the
// deadline and records a skip when it is not. Without a history nothing is
// made up, since that could run a minute twice. The events are taken in
// list order, so that those due in the same minute keep it.
void schedule_missed_at_start(std::vector<event_node*> with_deadline) {
    const time_value now = svc_time_now();
    std::vector<std::pair<event_node*, time_value>> missed;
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
}

// The last minute of each event that came after the agent was last known
// to run and before now, with no run or skip in the history for it, is
// recorded once as missed. An event with a deadline is made up instead
// (schedule_missed_at_start), and a minute left out by a skipped date or a
// pause is no miss.
void schedule_missed_while_down(time_value alive) {
    const time_value now = svc_time_now();
    for (event_node* node = event_list; node != nullptr; node = node->next) {
        const event* ev = node->event;
        if (ev->disabled || ev->deadline != LIMIT_NONE) continue;
        const time_value first = next_occurrence_on(ev, alive, agent_clock);
        if (first == TIME_NEVER || first > now) continue;
        const time_value due = previous_occurrence_on(ev, now, agent_clock);
        if (due == TIME_NEVER || due <= alive || occurrence_skip_reason(ev, due, agent_clock) != nullptr)
            continue;
        run_record last;
        const int found = hist_last_run_kept(event_name_of(ev), &last);
        if (found < 0) return;  // no history to write to either
        if (found == 1 && (last.due >= due || last.start >= due)) continue;
        record_skip(node, due, now, MISSED_REASON, RUN_MISSED);
    }
}

void schedule_at_start() {
    due_now_if(svc_time_now(), [](const event_flow& flow) { return flow.at_start; });
}

// A slot is free (a minute of its event that came while it ran was skipped
// then), and a scheduled run that failed may be tried again.
// Its followers (After rows) are due now, or passed over with a skip.
void schedule_run_ended(event_node* node, bool by_hand, run_result result, int try_number, time_value due) {
    turn_wanted = true;
    const time_value now = svc_time_now();
    if (!by_hand) retry_after(node, result, try_number, due, now);
    std::vector<event_node*> passed;
    chains_run_ended(event_name_of(node->event), result, now, &passed);
    const std::string reason =
        std::string(event_name_of(node->event)) + (result == RUN_OK ? " succeeded" : " failed");
    for (event_node* follower : passed) record_skip(follower, now, now, reason.c_str());
}

void schedule_each_waiting(void (*put)(const event_node* node, time_value since, const std::string& reason,
                                       void* context),
                           void* context) {
    const time_value now = svc_time_now();
    for (const turn_decision& d : decide_turn(state_now(now))) {
        if (d.kind != DECIDE_WAIT || d.source == FROM_RETRY) continue;
        if (!d.text.empty()) {
            put(d.node, d.due, d.text, context);
        } else if (d.blocker != nullptr) {
            time_value since = 0;
            bool by_hand = false;
            run_of(d.blocker, &since, &by_hand);
            char started[16];
            format_time(started, since, agent_clock);
            put(d.node, d.due,
                "queued: group " + event_flow_of(d.node->event).group + " busy (" +
                    event_name_of(d.blocker->event) + " since " + std::string(started, 5) + ")",
                context);
        }
    }
}

namespace {

void on_alarm(void*) { turn_wanted = true; }

}  // namespace

void schedule_note_alive() { note_alive(svc_time_now()); }

void schedule_init() {
    if (svc_alarm_create(&scheduler_alarm) != 0) {
        note_errorf(COND_ACTION, "Can't create the scheduler's alarm: %s", svc_last_failure());
        scheduler_alarm = 0;
    }
}

void schedule_changed() { turn_wanted = true; }

void schedule_changed_outside() { turn_wanted = true; }

int64_t schedule_next_limit_ms() { return turn_wanted ? svc_monotonic_ms() : 0; }

void schedule_sources(loop_sources& sources) {
    int descriptors[2];
    const int count = scheduler_alarm != 0 ? svc_alarm_descriptors(scheduler_alarm, descriptors) : 0;
    for (int i = 0; i < count; ++i) sources.push_back({descriptors[i], on_alarm, nullptr});
}

int64_t schedule_turn(bool stopping) {
    alarm_reason reason = ALARM_NONE;
    clock_jump jump{};
    if (scheduler_alarm != 0 && svc_alarm_take(scheduler_alarm, &reason, &jump) != 0) reason = ALARM_NONE;
    if (reason == ALARM_CLOCK_SET) clock_was_set(jump);
    wait_sources_take();
    const int64_t now_ms = svc_time_now_ms();
    const bool due = event_list != nullptr && event_list->next_time <= floor_div(now_ms, 1000);
    if (!stopping && (turn_wanted || reason != ALARM_NONE || due)) {
        turn_wanted = false;
        const time_value now = floor_div(now_ms, 1000);
        // Several programs may start now: they go to their exec side by
        // side, and their start lines go to the log together, after the
        // programs have started, not one flush each before each start.
        lines_batched = agent_jobs > 1;
        if (lines_batched) {
            log_batch_begin();
            runs_batch_begin();
        }
        const std::vector<turn_decision> decisions = decide_turn(state_now(now));
        auto d = decisions.begin();
        for (; d != decisions.end() && d->source != FROM_RETRY; ++d) carry_out(*d, now);
        if (lines_batched) {
            runs_batch_end();
            log_batch_end();
        }
        lines_batched = false;
        // A try's start line is not kept for the batch.
        for (; d != decisions.end(); ++d) carry_out(*d, now);
        note_alive(now);  // after the starts, which it must not delay
    }
    const int64_t until = wake_time_ms(svc_time_now_ms());
    if (scheduler_alarm != 0) svc_alarm_arm(scheduler_alarm, until);
    return until;
}

// Brings the thread to the lowest level of the class, then up by `value`, so
// that its level within the class is the value.
void set_priority(int thread_id, int priority_class, int value) {
    dos_set_prty(PRTYS_THREAD, priority_class, -PRIORITY_LEVEL_MOST, thread_id);
    if (dos_set_prty(PRTYS_THREAD, priority_class, value, thread_id) != 0)
        note_errorf(COND_ACTION, "Can't set priority to class=%d value=%d", priority_class, value);
}
