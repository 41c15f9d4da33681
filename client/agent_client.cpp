// Requests to the background agent over its pipe, one exchange per call (a
// stream's replies all in that call). The request and reply buffers are
// static, one set per thread: each call finishes its exchange before it
// returns, and the desktop program sends its requests from more than one
// thread.
#include "client/agent_client.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/conditions.h"
#include "common/os2svc.h"
#include "protocol/change_if.h"
#include "protocol/message.h"
#include "protocol/parts.h"
#include "protocol/runs.h"

namespace {

thread_local unsigned char request_buffer[MESSAGE_SIZE];
thread_local unsigned char reply_buffer[MESSAGE_SIZE];
thread_local uint16_t reply_count;  // bytes of the last reply; 0 when none came
// The whole last reply of the long form; empty after an exchange of one message.
thread_local std::vector<unsigned char> long_reply;

constexpr int PIPE_OPEN_FLAGS = OPEN_EXISTING_OPEN;                          // 1
constexpr int PIPE_OPEN_MODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;  // 0x42

long time_limit_ms = 0;  // agent_set_time_limit; 0: by request

// A change rewrites the database, which may take a while for a large one;
// every other request is answered at once (protocol/request_kinds.h).
long limit_for(const unsigned char* request) {
    if (time_limit_ms > 0) return time_limit_ms;
    return request_wait_ms(request);
}

// Opens the pipe, waiting and retrying while it is busy, until `deadline`
// (monotonic ms). 0 with the handle, or the code of the failed open
// (ETIMEDOUT once the deadline has passed).
int open_pipe(const char* pipe, int* handle, int64_t deadline) {
    for (;;) {
        int rc = dos_open(pipe, handle, PIPE_OPEN_FLAGS, PIPE_OPEN_MODE);
        if (rc != SVC_PIPE_BUSY) return rc;
        if (svc_monotonic_ms() >= deadline) return ETIMEDOUT;
        dos_wait_nmpipe(pipe, AGENT_WAIT_MS);  // its result does not matter: we retry
    }
}

// A change that was sent may still be made when the agent goes on.
void note_no_answer(long limit_ms, bool change_sent = false) {
    const char* after = change_sent ? "; the change may still be made" : "";
    if (limit_ms % 1000 == 0)
        note_errorf(COND_AGENT, "Background agent did not answer within %ld s%s.", limit_ms / 1000, after);
    else
        note_errorf(COND_AGENT, "Background agent did not answer within %.1f s%s.", double(limit_ms) / 1000,
                    after);
}

// Whether the agent may rewrite the database for the request of `type`.
bool is_change(uint16_t type) {
    const request_kind* kind = request_kind_of(type);
    return kind != nullptr && kind->changes_database;
}

// 1 when the exchange's send and read went through, else 0 after a note.
// `change_sent`: the request was a change and went out.
int16_t received_within(int rc, long limit_ms, bool change_sent = false) {
    if (rc == ETIMEDOUT) {
        note_no_answer(limit_ms, change_sent);
        return 0;
    }
    if (rc != 0) {
        note_errorf(COND_AGENT, "Can't send to background agent.");
        return 0;
    }
    return 1;
}

// Connects by `deadline`, the end of an exchange of `limit_ms`: the
// connection, or -1 after a note.
int connect_by(const char* pipe, int64_t deadline, long limit_ms) {
    int handle = -1;
    if (int rc = open_pipe(pipe, &handle, deadline); rc != 0) {
        if (rc == ETIMEDOUT)
            note_no_answer(limit_ms);
        else
            note_errorf(COND_AGENT, "Can't contact background agent.");
        return -1;
    }
    return handle;
}

// Connects, sends the request buffer and reads the first reply into the
// reply buffer, all within `limit_ms`: the connection, still open, or -1
// after a note.
int ask(const char* pipe, long limit_ms) {
    reply_count = 0;
    const int64_t deadline = svc_monotonic_ms() + limit_ms;
    const int handle = connect_by(pipe, deadline, limit_ms);
    if (handle < 0) return -1;
    std::size_t received = 0;
    const int64_t left = deadline - svc_monotonic_ms();
    int rc = svc_transact_within(handle, request_buffer, message_length(request_buffer), reply_buffer,
                                 sizeof reply_buffer, &received, left > 1 ? long(left) : 1);
    reply_count = uint16_t(received);
    if (received_within(rc, limit_ms, is_change(message_type(request_buffer)))) return handle;
    dos_close(handle);
    return -1;
}

// 1 for any reply but RP_ERROR, whose code and text are noted (then 0).
int16_t accepted() {
    if (message_type(reply_buffer) != RP_ERROR) return 1;
    note_errorf(COND_AGENT, "Error %d: %s", reply_code(reply_buffer), reply_text(reply_buffer));
    return 0;
}

bool too_large_for_a_reply() {
    return message_type(reply_buffer) == RP_ERROR &&
           std::strcmp(reply_text(reply_buffer), TEXT_EVENT_TOO_LARGE) == 0;
}

// Sends the messages of `whole` in the long form and gathers the reply's
// into long_reply (its last message in the reply buffer), within `limit_ms`:
// 1 when a reply came, else 0 after a note. An agent of an older tree
// answers the first part "Invalid request." and closes.
int16_t exchange_long(const unsigned char* whole, long limit_ms) {
    long_reply.clear();
    reply_count = 0;
    const int64_t deadline = svc_monotonic_ms() + limit_ms;
    auto left = [&] { return std::max<long>(1, long(deadline - svc_monotonic_ms())); };
    const int handle = connect_by(AGENT_PIPE_NAME, deadline, limit_ms);
    if (handle < 0) return 0;
    const std::vector<unsigned char> messages = parts_of(whole, RQ_PART, true);
    for (std::size_t at = 0; at < messages.size(); at += message_length(messages.data() + at))
        if (svc_send_within(handle, messages.data() + at, message_length(messages.data() + at), left()) != 0)
            break;  // what the agent answered, if anything, is read below
    std::vector<unsigned char> body;
    for (;;) {
        std::size_t received = 0;
        const int rc = svc_receive_within(handle, reply_buffer, sizeof reply_buffer, &received, left());
        reply_count = uint16_t(received);
        if (!received_within(rc, limit_ms, is_change(message_type(whole)))) {
            dos_close(handle);
            return 0;
        }
        if (message_type(reply_buffer) != RP_PART) {
            long_reply = parts_whole(body, reply_buffer, received);
            break;
        }
        if (!parts_add(&body, reply_buffer, received)) {
            note_errorf(COND_AGENT, "Unexpected reply from background agent.");
            dos_close(handle);
            return 0;
        }
    }
    dos_close(handle);
    return 1;
}

}  // namespace

int16_t agent_transact_long(const unsigned char* whole) {
    if (exchange_long(whole, limit_for(whole)) == 0) return 0;
    return accepted();
}

int16_t agent_transact_event() {
    const int handle = ask(AGENT_PIPE_NAME, limit_for(request_buffer));
    if (handle < 0) return 0;
    dos_close(handle);
    long_reply.clear();
    if (too_large_for_a_reply()) {
        const std::vector<unsigned char> whole(request_buffer,
                                               request_buffer + message_length(request_buffer));
        return agent_transact_long(whole.data());
    }
    return accepted();
}

owned<event> agent_reply_event() {
    if (!long_reply.empty()) return reply_unpack_long(long_reply.data(), long_reply.size());
    return reply_unpack(reply_buffer);
}

bool agent_reply_too_large() { return too_large_for_a_reply(); }

bool agent_answered() { return reply_count > 0; }

const unsigned char* agent_long_reply(std::size_t* size) {
    *size = long_reply.size();
    return long_reply.data();
}

unsigned char* agent_request_buffer() { return request_buffer; }
const unsigned char* agent_reply_buffer() { return reply_buffer; }

int16_t agent_transact() { return agent_transact_on(AGENT_PIPE_NAME); }

void agent_set_time_limit(long milliseconds) { time_limit_ms = milliseconds > 0 ? milliseconds : 0; }

int16_t agent_transact_on(const char* pipe) {
    const int handle = ask(pipe, limit_for(request_buffer));
    if (handle < 0) return 0;
    dos_close(handle);
    return accepted();
}

int16_t agent_transact_stream(int (*take)(void* context), void* context) {
    const long limit = limit_for(request_buffer);
    const int handle = ask(AGENT_PIPE_NAME, limit);
    if (handle < 0) return 0;
    int16_t result = 1;
    long_reply.clear();
    if (message_type(reply_buffer) == RP_ERROR &&
        std::strcmp(reply_text(reply_buffer), TEXT_INVALID_REQUEST) == 0)
        result = -1;
    else if (!too_large_for_a_reply() && !accepted())
        result = 0;
    for (int taken = 1; result == 1 && taken > 0;) {
        taken = take(context);
        if (taken < 0) result = 0;
        if (taken <= 0) break;
        std::size_t received = 0;
        const int rc = svc_receive_within(handle, reply_buffer, sizeof reply_buffer, &received, limit);
        reply_count = uint16_t(received);
        // The agent closed the stream before its last page.
        if (rc != 0 && rc != ETIMEDOUT) {
            note_errorf(COND_AGENT, "The agent ended the list early.");
            result = 0;
        } else if (!received_within(rc, limit) || (!too_large_for_a_reply() && !accepted())) {
            result = 0;
        }
    }
    dos_close(handle);
    return result;
}

int16_t agent_change_if(const char* name, uint64_t seen, const event* replacement) {
    request_change_if(request_buffer, name, seen, replacement);
    const int handle = ask(AGENT_PIPE_NAME, limit_for(request_buffer));
    if (handle < 0) return 0;
    dos_close(handle);
    if (message_type(reply_buffer) == RP_ERROR) {
        if (std::strcmp(reply_text(reply_buffer), TEXT_CHANGED_MEANWHILE) == 0) return CHANGED_MEANWHILE;
        if (std::strcmp(reply_text(reply_buffer), TEXT_INVALID_REQUEST) == 0) return -1;
    }
    return accepted();
}

int16_t agent_backup() {
    set_message_header(request_buffer, RQ_BACKUP, HEADER_SIZE);
    const int handle = ask(AGENT_PIPE_NAME, limit_for(request_buffer));
    if (handle < 0) return 0;
    dos_close(handle);
    if (message_type(reply_buffer) == RP_ERROR &&
        std::strcmp(reply_text(reply_buffer), TEXT_INVALID_REQUEST) == 0)
        return -1;
    return accepted();
}

// An event with a long text goes in the long form only; packing raises
// condition 1 when it does not fit even that.
int16_t agent_add(const event* ev) {
    if (event_has_long_text(ev)) {
        std::vector<unsigned char> whole(LONG_MESSAGE_MOST);
        request_add_long(whole.data(), ev);
        return agent_transact_long(whole.data());
    }
    request_add(request_buffer, ev);
    return agent_transact();
}

int16_t agent_modify(const char* name, const event* ev) {
    if (event_has_long_text(ev)) {
        std::vector<unsigned char> whole(LONG_MESSAGE_MOST);
        request_modify_long(whole.data(), name, ev);
        return agent_transact_long(whole.data());
    }
    request_modify(request_buffer, name, ev);
    return agent_transact();
}

int16_t agent_del(const char* name) {
    request_named(request_buffer, RQ_DEL, name);
    return agent_transact();
}

owned<event> agent_query(uint16_t type, const char* name) {
    request_named(request_buffer, type, name);
    if (agent_transact_event() == 0 || message_type(reply_buffer) != RP_EVENT) return nullptr;
    return agent_reply_event();
}

owned<event> agent_get(const char* name) { return agent_query(RQ_GET, name); }

owned<event> agent_getnext(const char* name) { return agent_query(RQ_GETNEXT, name); }

int agent_next(const next_query& query, clock_moment* moments, time_clock* clock) {
    request_next(request_buffer, query);
    if (agent_transact() == 0) return -1;
    if (message_type(reply_buffer) != RP_TIMES) {
        note_errorf(COND_AGENT, "Unexpected reply %d from background agent.", message_type(reply_buffer));
        return -1;
    }
    int count = reply_times_count(reply_buffer);
    if (count > query.count) count = query.count;
    for (int i = 0; i < count; ++i) moments[i] = reply_times_moment(reply_buffer, i);
    *clock = reply_times_clock(reply_buffer);
    return count;
}

int16_t agent_clock_zone(time_clock* clock, char* tz, int size, bool* tz_set) {
    clock_moment none[1];
    if (agent_next({"", 0, 1, FROM_MOMENT}, none, clock) < 0) return 0;
    const char* text = reply_clock_tz(reply_buffer);
    *tz_set = text != nullptr;
    int n = 0;
    for (; text != nullptr && text[n] != '\0' && n < size - 1; ++n) tz[n] = text[n];
    tz[n] = '\0';
    return 1;
}

int16_t agent_wait_change(change_counters* seen, uint32_t wait_ms) {
    request_wait_change(request_buffer, *seen, wait_ms);
    if (agent_transact() == 0) return 0;
    if (message_type(reply_buffer) != RP_CHANGES) {
        note_errorf(COND_AGENT, "Unexpected reply %d from background agent.", message_type(reply_buffer));
        return 0;
    }
    *seen = parse_changes(reply_buffer);
    return 1;
}
