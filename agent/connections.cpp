// The agent's clients: accepted from both listening sockets as they come,
// read without waiting, answered through the one request table, and closed;
// a connection that sends nothing in time is dropped. A client that waits
// for a change is parked: it is watched only for going away, and answered
// when a change counter moves or its wait has passed. A client that asks for
// every page gets them written as its socket takes them, a share a turn,
// never waiting for it; one that stops taking them is dropped in time.
#include "agent/connections.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "agent/agent.h"
#include "agent/changes.h"
#include "agent/event_list.h"
#include "agent/followers.h"
#include "agent/requests.h"
#include "agent/requests_pages.h"
#include "agent/requests_runs.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "protocol/changes.h"
#include "protocol/message.h"
#include "protocol/pages.h"
#include "protocol/parts.h"
#include "protocol/running.h"
#include "protocol/runs.h"

namespace {

// Connections being read at most; a client beyond them makes the oldest go.
// Parked ones and streams do not count: each kind has its own, larger
// bound, so that clients connecting never cut a stream being taken.
constexpr std::size_t CONNECTIONS_MOST = 64;
constexpr std::size_t PARKED_MOST = 512;
constexpr std::size_t STREAMS_MOST = 512;

struct request_entry {
    uint16_t type;
    void (*handler)(void* buffers);  // null ends the table
};

// The handler of each type of protocol/request_kinds.h but RQ_WAIT_CHANGE
// (parked before it comes here); the last entry ends it. A stream's request
// is answered here with its first page only (the loop writes the rest, see
// start_stream).
const request_entry request_table[] = {
    {RQ_ADD, rq_add},
    {RQ_DEL, rq_del},
    {RQ_GET, rq_get},
    {RQ_GETNEXT, rq_getnext},
    {RQ_MODIFY, rq_modify},
    {RQ_STATUS, rq_status},
    {RQ_HISTORY, rq_history},
    {RQ_OUTPUT, rq_output},
    {RQ_RUN_NOW, rq_run_now},
    {RQ_ENABLE, rq_enable},
    {RQ_DISABLE, rq_disable},
    {RQ_STOP, rq_stop},
    {RQ_NEXT, rq_next},
    {RQ_NAMES, rq_names},
    {RQ_STATUS_ROWS, rq_status_rows},
    {RQ_GET_NOW, rq_get_now},
    {RQ_RUNNING, rq_running},
    {RQ_ENVIRONMENT, rq_environment},
    {RQ_RETRIES, rq_retries},
    {RQ_WAITING, rq_waiting},
    {RQ_NAMES_STREAM, rq_names},
    {RQ_STATUS_ROWS_STREAM, rq_status_rows},
    {RQ_EVENTS_STREAM, rq_getnext},
    {RQ_CHANGE_IF, rq_change_if},
    {RQ_BACKUP, rq_backup},
    {RQ_FOLLOW, rq_follow},
    {0, nullptr},
};

// The entry of a type the protocol knows; the table's end for any other.
const request_entry& find_request(uint16_t type) {
    const request_entry* entry = request_table;
    if (request_kind_of(type) == nullptr) {
        while (entry->handler != nullptr) ++entry;
        return *entry;
    }
    while (entry->handler != nullptr && entry->type != type) ++entry;
    return *entry;
}

struct connection {
    int fd;
    int64_t drop_at;  // svc_monotonic_ms: nothing came (or was taken) by then, or a parked wait ends
    bool parked;
    change_counters seen;  // parked: what the client last saw
    page_stream stream;    // stream.type != 0: its pages are being written
    // The long form: the bodies of the request's parts so far, and the
    // reply's messages, written from pending_at on as the socket takes them.
    bool long_form = false;
    std::vector<unsigned char> parts;
    std::vector<unsigned char> pending;
    std::size_t pending_at = 0;
};

// Pages of a stream written in one turn of the loop at most, so that other
// clients are served between them.
constexpr int STREAM_PAGES_A_TURN = 64;

// How long clients are left in the backlog after an accept failed (no
// descriptor left, say), so that the loop neither spins nor ends on it.
constexpr int64_t ACCEPT_PAUSE_MS = 1000;

std::vector<int> listeners;  // pipe handles
std::vector<connection> connections;
int64_t accept_again_at = 0;  // svc_monotonic_ms; 0: accepting

void drop(std::size_t index) {
    svc_connection_close(connections[index].fd);
    connections.erase(connections.begin() + std::ptrdiff_t(index));
}

enum connection_kind { READING, PARKED, STREAMING };

connection_kind kind_of(const connection& c) {
    return c.parked ? PARKED : c.stream.type != 0 ? STREAMING : READING;
}

// Drops a connection of the kind when that kind is full: the oldest one
// being read or parked, or the stream whose client took a page least
// recently (the nearest to being dropped for it anyway).
void make_room(connection_kind kind) {
    const std::size_t most = kind == PARKED      ? PARKED_MOST
                             : kind == STREAMING ? STREAMS_MOST
                                                 : CONNECTIONS_MOST;
    std::size_t count = 0, chosen = connections.size();
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (kind_of(connections[i]) != kind) continue;
        ++count;
        if (chosen == connections.size() ||
            (kind == STREAMING && connections[i].drop_at < connections[chosen].drop_at))
            chosen = i;
    }
    if (count >= most) drop(chosen);
}

bool changed_since(change_counters seen) {
    const change_counters now = changes_now();
    return seen.events != now.events || seen.runs != now.runs;
}

std::size_t index_of(int fd) {
    for (std::size_t i = 0; i < connections.size(); ++i)
        if (connections[i].fd == fd) return i;
    return connections.size();
}

// A client that went away before its reply is no failure of the agent's.
bool client_gone(int rc) { return rc == EPIPE || rc == ECONNRESET; }

void send_reply(int fd, const unsigned char* reply) {
    std::size_t length = message_length(reply);
    if (length > MESSAGE_SIZE) length = MESSAGE_SIZE;
    std::size_t written = 0;
    const int rc = svc_connection_send(fd, reply, length, &written);
    if (rc != 0 && !client_gone(rc))
        note_errorf(COND_PIPE, "Pipe write failed (%d)", rc);
    else if (rc == 0 && written < length)
        note_errorf(COND_PIPE, "Pipe write incomplete");
}

// Answers a parked connection with the counters as they are, and closes it.
void answer_parked(std::size_t index) {
    unsigned char reply[MESSAGE_SIZE];
    reply_changes(reply, changes_now());
    send_reply(connections[index].fd, reply);
    drop(index);
}

// A wait for a change: answered at once when a counter differs from what the
// client saw (a 0 always does), else parked until one moves or the wait ends.
bool park_if_waiting(std::size_t index, const unsigned char* request, std::size_t received) {
    if (received != WAIT_CHANGE_LENGTH || message_type(request) != RQ_WAIT_CHANGE ||
        message_length(request) != received)
        return false;
    change_counters seen;
    uint32_t wait_ms;
    parse_wait_change(request, &seen, &wait_ms);
    if (changed_since(seen) || wait_ms == 0) {
        answer_parked(index);
        return true;
    }
    connections[index].parked = true;
    connections[index].seen = seen;
    connections[index].drop_at = svc_monotonic_ms() + wait_ms;
    // Move it behind the others so "oldest" stays in order of parking.
    const connection moved = connections[index];
    connections.erase(connections.begin() + std::ptrdiff_t(index));
    make_room(PARKED);
    connections.push_back(moved);
    return true;
}

// Writes the stream's next pages until the last has gone (the connection is
// then closed), the client's socket has no room (the loop calls again when
// it has), or this turn's share is written. A page that found no room is
// built again from the list as it is then.
void write_stream(std::size_t index) {
    unsigned char reply[MESSAGE_SIZE];
    for (int i = 0; i < STREAM_PAGES_A_TURN; ++i) {
        page_stream next = connections[index].stream;
        const bool more = page_stream_next(&next, reply);
        std::size_t written = 0;
        const int rc = svc_connection_send(connections[index].fd, reply, message_length(reply), &written);
        if (rc == EAGAIN) return;
        if (rc != 0 && !client_gone(rc)) note_errorf(COND_PIPE, "Pipe write failed (%d)", rc);
        if (rc != 0 || !more) {
            drop(index);
            return;
        }
        connections[index].stream = next;
        connections[index].drop_at = svc_monotonic_ms() + PIPE_READ_TIMEOUT_MS;
    }
}

// Writes the long reply's messages until the last has gone (the connection
// is then closed) or the client's socket has no room (the loop calls again
// when it has).
void write_pending(std::size_t index) {
    connection& c = connections[index];
    while (c.pending_at < c.pending.size()) {
        const unsigned char* message = c.pending.data() + c.pending_at;
        const std::size_t length = message_length(message);
        std::size_t written = 0;
        const int rc = svc_connection_send(c.fd, message, length, &written);
        if (rc == EAGAIN) return;
        if (rc != 0 || written < length) {
            if (rc != 0 && !client_gone(rc)) note_errorf(COND_PIPE, "Pipe write failed (%d)", rc);
            drop(index);
            return;
        }
        c.pending_at += length;
        c.drop_at = svc_monotonic_ms() + PIPE_READ_TIMEOUT_MS;
    }
    drop(index);
}

void on_writable(void* data) {
    const std::size_t index = index_of(int(reinterpret_cast<intptr_t>(data)));
    if (index == connections.size()) return;
    if (!connections[index].pending.empty())
        write_pending(index);
    else
        write_stream(index);
}

// A part of a request in the long form: kept until its last message comes.
// A request too large for the long form is refused at once.
bool take_part(std::size_t index, const unsigned char* request, std::size_t received) {
    if (received < HEADER_SIZE || message_type(request) != RQ_PART || message_length(request) != received)
        return false;
    connection& c = connections[index];
    c.long_form = true;
    c.drop_at = svc_monotonic_ms() + PIPE_READ_TIMEOUT_MS;
    if (parts_add(&c.parts, request, received)) return true;
    unsigned char reply[MESSAGE_SIZE];
    reply_error(reply, 0, TEXT_REQUEST_TOO_LARGE);
    send_reply(c.fd, reply);
    drop(index);
    return true;
}

// The last message of a request in the long form: the whole request is
// served, and its reply written in as many messages as it takes.
void serve_long(std::size_t index, const unsigned char* last, std::size_t received) {
    static std::vector<unsigned char> reply(LONG_MESSAGE_MOST);
    connection& c = connections[index];
    std::vector<unsigned char> whole;
    if (received >= HEADER_SIZE && message_length(last) == received)
        whole = parts_whole(c.parts, last, received);
    c.parts = {};
    if (received < HEADER_SIZE || message_length(last) != received) {
        reply_error(reply.data(), 0, TEXT_LENGTH_MISMATCH);
    } else if (whole.empty()) {
        reply_error(reply.data(), 0, TEXT_REQUEST_TOO_LARGE);
    } else {
        request_buffers buffers{whole.data(), reply.data(), whole.size(), true};
        serve_buffers(&buffers, whole.size());
    }
    c.pending = parts_of(reply.data(), RP_PART, false);
    c.pending_at = 0;
    write_pending(index);
}

// A well-formed request for every page on this connection starts its stream
// (anything else about it is for serve_message to answer).
bool start_stream(std::size_t index, const unsigned char* request, std::size_t received) {
    const uint16_t type = message_type(request);
    if (received < HEADER_SIZE || message_length(request) != received ||
        (type != RQ_NAMES_STREAM && type != RQ_STATUS_ROWS_STREAM && type != RQ_EVENTS_STREAM))
        return false;
    const char* after = request_name(request);
    if (after == nullptr) return false;
    const int fd = connections[index].fd;
    make_room(STREAMING);
    connection& c = connections[index_of(fd)];
    page_stream& stream = c.stream;
    stream.type = type;
    std::strncpy(stream.after, after, sizeof stream.after - 1);
    stream.after[sizeof stream.after - 1] = '\0';
    write_stream(index_of(fd));
    return true;
}

// The request of the connection, if it has come: one read, the answer, one
// write, and the connection is closed (a stream's pages go on from there).
void on_readable(void* data) {
    const int fd = int(reinterpret_cast<intptr_t>(data));
    const std::size_t index = index_of(fd);
    if (index == connections.size()) return;
    unsigned char request[MESSAGE_SIZE];
    unsigned char reply[MESSAGE_SIZE];
    std::size_t received = 0;
    const int rc = svc_connection_receive(fd, request, sizeof request, &received);
    if (rc == EAGAIN) return;
    // A parked client sends nothing more: readable means it has gone.
    if (connections[index].parked) {
        drop(index);
        return;
    }
    if (rc != 0) {
        note_errorf(COND_PIPE, "Pipe read failed (%d)", rc);
        drop(index);
        return;
    }
    if (take_part(index, request, received)) return;
    if (connections[index].long_form) {
        serve_long(index, request, received);
        return;
    }
    if (park_if_waiting(index, request, received) || start_stream(index, request, received)) return;
    serve_message(request, received, reply);
    send_reply(fd, reply);
    // A follow the agent took stays open, its stream written by the followers.
    if (message_type(request) == RQ_FOLLOW && message_type(reply) == RP_OK) {
        connections.erase(connections.begin() + std::ptrdiff_t(index_of(fd)));
        followers_take(fd, request_name(request));
        return;
    }
    drop(index_of(fd));
}

// Takes every client that waits on the listening pipe.
void on_client(void* data) {
    const int pipe = int(reinterpret_cast<intptr_t>(data));
    for (;;) {
        int fd = -1;
        const int rc = svc_pipe_accept(pipe, &fd);
        if (rc == EAGAIN) return;
        if (rc != 0) {
            note_errorf(COND_PIPE, "DosConnectNmPipe failed (%d)", rc);
            accept_again_at = svc_monotonic_ms() + ACCEPT_PAUSE_MS;
            return;
        }
        make_room(READING);
        connections.push_back({fd, svc_monotonic_ms() + PIPE_READ_TIMEOUT_MS, false, {}, {}});
        // Clients send as soon as they are connected: the request is mostly there.
        on_readable(reinterpret_cast<void*>(intptr_t(fd)));
    }
}

}  // namespace

void connections_listen(int pipe_handle) { listeners.push_back(pipe_handle); }

void connections_answer_parked() {
    for (std::size_t i = connections.size(); i-- > 0;)
        if (connections[i].parked) answer_parked(i);
}

void connections_sources(loop_sources& sources, bool accepting) {
    if (accepting && accept_again_at == 0)
        for (int pipe : listeners)
            sources.push_back({svc_pipe_listener(pipe), on_client, reinterpret_cast<void*>(intptr_t(pipe))});
    for (const connection& c : connections) {
        void* fd = reinterpret_cast<void*>(intptr_t(c.fd));
        if (c.stream.type != 0 || !c.pending.empty())
            sources.push_back({c.fd, on_writable, fd, POLLOUT});
        else
            sources.push_back({c.fd, on_readable, fd});
    }
}

int64_t connections_next_limit_ms() {
    int64_t next = accept_again_at;
    for (const connection& c : connections) {
        // A change came outside the loop's wait (a skip of the scheduler's turn, say): at once.
        if (c.parked && changed_since(c.seen)) return svc_monotonic_ms();
        if (next == 0 || c.drop_at < next) next = c.drop_at;
    }
    return next;
}

void connections_on_limits(int64_t now_ms) {
    if (accept_again_at != 0 && now_ms >= accept_again_at) accept_again_at = 0;
    for (std::size_t i = 0; i < connections.size();) {
        if (connections[i].parked) {
            if (connections[i].drop_at <= now_ms || changed_since(connections[i].seen))
                answer_parked(i);
            else
                ++i;
            continue;
        }
        if (connections[i].drop_at > now_ms) {
            ++i;
            continue;
        }
        // A stream's client that stopped taking its pages goes the same way.
        if (connections[i].stream.type != 0 || !connections[i].pending.empty())
            note_errorf(COND_PIPE, "Pipe write failed (%d)", ETIMEDOUT);
        else
            note_errorf(COND_PIPE, "Pipe read failed (%d)", ETIMEDOUT);
        drop(i);
    }
}

int connections_open() { return int(connections.size()); }

bool serves_request(uint16_t type) { return find_request(type).handler != nullptr; }

void serve_message(const unsigned char* request, std::size_t received, unsigned char* reply) {
    request_buffers buffers{const_cast<unsigned char*>(request), reply};
    serve_buffers(&buffers, received);
}

void serve_buffers(request_buffers* buffers, std::size_t received) {
    const unsigned char* request = buffers->request;
    if (received < HEADER_SIZE || received != message_length(request))
        reply_error(buffers->reply, 0, TEXT_LENGTH_MISMATCH);
    else if (const request_entry& entry = find_request(message_type(request)); entry.handler)
        entry.handler(buffers);
    else
        reply_error(buffers->reply, 0, TEXT_INVALID_REQUEST);
}
