// The agent's clients: accepted from both listening sockets as they come,
// read without waiting, answered through the one request table, and closed;
// a connection that sends nothing in time is dropped.
#include "agent/connections.h"

#include <cerrno>
#include <vector>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/requests.h"
#include "agent/requests_pages.h"
#include "agent/requests_runs.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "event/page_protocol.h"
#include "event/protocol.h"
#include "event/run_protocol.h"
#include "event/running_protocol.h"

namespace {

// Connections in hand at most; a client beyond them makes the oldest go.
constexpr std::size_t CONNECTIONS_MOST = 64;

struct request_entry {
    uint16_t type;
    void (*handler)(void* buffers);  // null ends the table
};

// Searched in this order; the last entry ends it. The requests after the
// first five come after them, so those are found as before.
const request_entry request_table[] = {
    {RQ_ADD, rq_add},         {RQ_DEL, rq_del},         {RQ_GET, rq_get},
    {RQ_GETNEXT, rq_getnext}, {RQ_MODIFY, rq_modify},   {RQ_STATUS, rq_status},
    {RQ_HISTORY, rq_history}, {RQ_OUTPUT, rq_output},   {RQ_RUN_NOW, rq_run_now},
    {RQ_ENABLE, rq_enable},   {RQ_DISABLE, rq_disable}, {RQ_STOP, rq_stop},
    {RQ_NEXT, rq_next},       {RQ_NAMES, rq_names},     {RQ_STATUS_ROWS, rq_status_rows},
    {RQ_GET_NOW, rq_get_now}, {RQ_RUNNING, rq_running}, {0, nullptr},
};

const request_entry& find_request(uint16_t type) {
    const request_entry* entry = request_table;
    while (entry->handler != nullptr && entry->type != type) ++entry;
    return *entry;
}

struct connection {
    int fd;
    int64_t drop_at;  // svc_monotonic_ms: nothing came by then
};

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

std::size_t index_of(int fd) {
    for (std::size_t i = 0; i < connections.size(); ++i)
        if (connections[i].fd == fd) return i;
    return connections.size();
}

// A client that went away before its reply is no failure of the agent's.
bool client_gone(int rc) { return rc == EPIPE || rc == ECONNRESET; }

// The request of the connection, if it has come: one read, the answer, one
// write, and the connection is closed.
void on_readable(void* data) {
    const int fd = int(reinterpret_cast<intptr_t>(data));
    const std::size_t index = index_of(fd);
    if (index == connections.size()) return;
    unsigned char request[MESSAGE_SIZE];
    unsigned char reply[MESSAGE_SIZE];
    std::size_t received = 0;
    int rc = svc_connection_receive(fd, request, sizeof request, &received);
    if (rc == EAGAIN) return;
    if (rc != 0) {
        note_errorf(COND_PIPE, "Pipe read failed (%d)", rc);
        drop(index);
        return;
    }
    serve_message(request, received, reply);
    std::size_t length = message_length(reply);
    if (length > sizeof reply) length = sizeof reply;
    std::size_t written = 0;
    rc = svc_connection_send(fd, reply, length, &written);
    if (rc != 0 && !client_gone(rc))
        note_errorf(COND_PIPE, "Pipe write failed (%d)", rc);
    else if (rc == 0 && written < length)
        note_errorf(COND_PIPE, "Pipe write incomplete");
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
        if (connections.size() >= CONNECTIONS_MOST) drop(0);
        connections.push_back({fd, svc_monotonic_ms() + PIPE_READ_TIMEOUT_MS});
        // Clients send as soon as they are connected: the request is mostly there.
        on_readable(reinterpret_cast<void*>(intptr_t(fd)));
    }
}

}  // namespace

void connections_listen(int pipe_handle) { listeners.push_back(pipe_handle); }

void connections_sources(loop_sources& sources, bool accepting) {
    if (accepting && accept_again_at == 0)
        for (int pipe : listeners)
            sources.push_back({svc_pipe_listener(pipe), on_client, reinterpret_cast<void*>(intptr_t(pipe))});
    for (const connection& c : connections)
        sources.push_back({c.fd, on_readable, reinterpret_cast<void*>(intptr_t(c.fd))});
}

int64_t connections_next_limit_ms() {
    int64_t next = accept_again_at;
    for (const connection& c : connections)
        if (next == 0 || c.drop_at < next) next = c.drop_at;
    return next;
}

void connections_on_limits(int64_t now_ms) {
    if (accept_again_at != 0 && now_ms >= accept_again_at) accept_again_at = 0;
    for (std::size_t i = 0; i < connections.size();) {
        if (connections[i].drop_at > now_ms) {
            ++i;
            continue;
        }
        note_errorf(COND_PIPE, "Pipe read failed (%d)", ETIMEDOUT);
        drop(i);
    }
}

int connections_open() { return int(connections.size()); }

void serve_message(const unsigned char* request, std::size_t received, unsigned char* reply) {
    if (received < HEADER_SIZE || received != message_length(request)) {
        reply_error(reply, 0, TEXT_LENGTH_MISMATCH);
    } else if (const request_entry& entry = find_request(message_type(request)); entry.handler) {
        request_buffers buffers{const_cast<unsigned char*>(request), reply};
        entry.handler(&buffers);
    } else {
        reply_error(reply, 0, TEXT_INVALID_REQUEST);
    }
}
