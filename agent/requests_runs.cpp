// The request handlers beside the first five: status, history and output of
// an event's runs, run now, and enable and disable, which change the
// database under the frame of a modify. None waits for a running program.
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent.h"
#include "agent/log.h"
#include "agent/request_frame.h"
#include "agent/requests_runs.h"
#include "agent/run_history.h"
#include "agent/run_queue.h"
#include "agent/runs.h"
#include "agent/scheduler.h"
#include "database/database.h"
#include "event/next_on_clock.h"
#include "protocol/runs.h"

namespace {

void copy_name(char (&to)[EVENT_TEXT_SIZE], const char* name) {
    std::strncpy(to, name, EVENT_TEXT_SIZE - 1);
    to[EVENT_TEXT_SIZE - 1] = '\0';
}

// One event's status. The next run of an event whose scheduled action runs
// now is the one after now; its node still holds the time that started it.
// False when the history could not tell the last run.
bool fill_status(const event_node* node, time_value now, event_status* status) {
    status_without_history(node, now, status);
    const int found = hist_last_run(event_name_of(node->event), &status->last);
    status->has_last = found == 1;
    return found >= 0;
}

// The named event, or the events after the name in name order as many as
// fit; a full page says so, and the client asks again after its last name.
void status_body(request_buffers* b) {
    uint8_t scope;
    const char* name;
    if (!parse_status_request(b->request, &scope, &name)) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return;
    }
    const time_value now = svc_time_now();
    reply_status_start(b->reply, 0);
    event_status status;
    if (scope == STATUS_ONE) {
        const event_node* node = event_find(name);
        if (node == nullptr) {
            reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
            return;
        }
        if (!fill_status(node, now, &status)) reply_add_flags(b->reply, REPLY_HISTORY_UNAVAILABLE);
        reply_status_add(b->reply, &status);
        return;
    }
    for (const event_node* node = event_find_next(name); node != nullptr;
         node = event_find_next(event_name_of(node->event))) {
        const bool known = fill_status(node, now, &status);
        if (!reply_status_add(b->reply, &status)) {
            reply_add_flags(b->reply, REPLY_MORE);
            return;
        }
        if (!known) reply_add_flags(b->reply, REPLY_HISTORY_UNAVAILABLE);
    }
}

// The event's name as the list holds it, or false after "No such event.".
bool known_event(request_buffers* b, const char* name, char (&held)[EVENT_TEXT_SIZE]) {
    const event_node* node = event_find(name);
    if (node == nullptr) {
        reply_error(b->reply, 0, TEXT_NO_SUCH_EVENT);
        return false;
    }
    copy_name(held, event_name_of(node->event));
    return true;
}

// A page of the event's runs, newest first. One run more than the page
// holds is read to tell whether older ones remain.
void history_body(request_buffers* b) {
    const char* name;
    int64_t before;
    uint16_t wanted;
    char held[EVENT_TEXT_SIZE];
    if (!parse_history_request(b->request, &name, &before, &wanted)) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return;
    }
    if (!known_event(b, name, held)) return;
    const int room = wanted < HISTORY_PAGE_MAX ? wanted : HISTORY_PAGE_MAX;
    run_record runs[HISTORY_PAGE_MAX + 1];
    const int count = hist_page(held, before, runs, room + 1);
    reply_history_start(b->reply, count < 0 ? REPLY_HISTORY_UNAVAILABLE : 0);
    int given = 0;  // a page of retries holds fewer: theirs are longer
    while (given < count && given < room && reply_history_add(b->reply, &runs[given])) ++given;
    if (count > given) reply_add_flags(b->reply, REPLY_MORE);
}

// A piece of the output as the agent keeps it: what the running program has
// written so far, or what the history kept of an ended run.
void reply_kept(request_buffers* b, const std::string& kept, int64_t offset, bool running) {
    const int64_t total = int64_t(kept.size());
    const int64_t from = offset < 0 ? 0 : offset > total ? total : offset;
    int64_t size = total - from;
    if (size > OUTPUT_CHUNK_MAX) size = OUTPUT_CHUNK_MAX;
    reply_output(b->reply, total, running, kept.data() + from, std::size_t(size));
}

// A piece of a run's output: while it runs, what it has written so far; once
// it has ended, what the history kept of it, or, for a run recorded before
// output was kept, the range of the log the history names.
void output_body(request_buffers* b) {
    const char* name;
    int64_t id, offset;
    char held[EVENT_TEXT_SIZE];
    if (!parse_output_request(b->request, &name, &id, &offset)) {
        reply_error(b->reply, 0, TEXT_INVALID_REQUEST);
        return;
    }
    if (!known_event(b, name, held)) return;
    run_record run;
    run_output where;
    const int found = hist_output(held, id, &run, &where);
    if (found <= 0) {
        reply_error(b->reply, 0, found < 0 ? TEXT_HISTORY_UNAVAILABLE : TEXT_NO_SUCH_RUN);
        return;
    }
    const bool running = run.result == RUN_RUNNING;
    std::string kept;
    if (running && runs_output_so_far(id, &kept)) {
        reply_kept(b, kept, offset, true);
        return;
    }
    if (!running && hist_kept_output(held, id, &kept) == 1) {
        reply_kept(b, kept, offset, false);
        return;
    }
    if (where.start < 0 || (!running && where.end < where.start)) {
        reply_error(b->reply, 0, TEXT_OUTPUT_GONE);
        return;
    }
    unsigned char chunk[OUTPUT_CHUNK_MAX];
    std::size_t got = 0;
    int64_t length = 0;
    const svc_file_identity log_file{where.log_device, where.log_inode, 0};
    const bool same = log_read(log_file, where.start + offset, chunk, sizeof chunk, &got, &length);
    const int64_t end = running ? length : where.end;
    // A log rotated away or cut shorter no longer holds the run's bytes.
    if (!same || length < end) {
        reply_error(b->reply, 0, TEXT_OUTPUT_GONE);
        return;
    }
    const int64_t total = end - where.start;
    int64_t left = total - offset;
    if (left < 0) left = 0;
    if (int64_t(got) > left) got = std::size_t(left);
    reply_output(b->reply, total, running, chunk, got);
}

// Queues the event to run as soon as a slot for a program is free, and
// wakes the scheduler for it. A disabled event never runs, and one that
// runs now does not run beside itself.
void run_now_body(request_buffers* b) {
    event_node* node = named_node(b);
    if (node == nullptr) return;
    if (node->event->disabled) {
        reply_error(b->reply, 0, TEXT_EVENT_DISABLED);
        return;
    }
    time_value since;
    bool by_hand;
    if (scheduler_running(node, &since, &by_hand)) {
        reply_error(b->reply, 0, TEXT_ALREADY_RUNNING);
        return;
    }
    run_queue_add(node, svc_time_now());
    schedule_changed();
    reply_ok(b->reply);
}

// Sets the event's disabled flag in a new record and rewrites the database;
// the flag is a line of the event's block. A disabled event never occurs,
// and enabling it schedules it from now.
void set_disabled(request_buffers* b, bool disabled) {
    event_node* node = named_node(b);
    if (node == nullptr) return;
    if (const char* refusal = disabled ? nullptr : db_unstored_refusal(node->event)) {
        reply_error(b->reply, 0, refusal);
        return;
    }
    if (node->event->disabled != disabled) {
        replacement_state state{node, node->event, node->next_time};
        owned<event> changed = event_copy(node->event);
        changed->disabled = disabled;
        event_unlink(node);
        node->event = changed.release();
        event_insert(node);
        write_or_undo(undo_replacement, &state);
        event_record_free(state.old_record);
        if (disabled) run_queue_drop(node);
        schedule_changed();
    }
    reply_ok(b->reply);
}

void enable_body(void* argument) { set_disabled(buffers_of(argument), false); }
void disable_body(void* argument) { set_disabled(buffers_of(argument), true); }

}  // namespace

void status_without_history(const event_node* node, time_value now, event_status* status) {
    *status = event_status{};
    copy_name(status->name, event_name_of(node->event));
    status->enabled = !node->event->disabled;
    bool by_hand = false;
    status->running = scheduler_running(node, &status->running_since, &by_hand);
    status->queued = run_queue_holds(node);
    status->next = node->next_time;
    if (status->running && !by_hand && status->enabled)
        status->next = next_occurrence_on(node->event, now, agent_clock);
    else if (status->enabled && node->next_time != TIME_NEVER && event_has_skips(node->event))
        status->next =
            next_occurrence_on(node->event, node->next_time - 1, agent_clock);  // the next not left out
}

void rq_status(void* buffers) { status_body(buffers_of(buffers)); }
void rq_history(void* buffers) { history_body(buffers_of(buffers)); }
void rq_output(void* buffers) { output_body(buffers_of(buffers)); }
void rq_run_now(void* buffers) { run_now_body(buffers_of(buffers)); }
void rq_enable(void* buffers) { run_request("rq_enable", enable_body, buffers); }
void rq_disable(void* buffers) { run_request("rq_disable", disable_body, buffers); }
