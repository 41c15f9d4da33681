// The followers of runs: their connections, the name each follows ("" for
// every event), and the messages waiting for room in each socket.
#include "agent/followers.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "agent/event_list.h"
#include "agent/request_frame.h"
#include "agent/requests.h"
#include "agent/runs.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "protocol/follow.h"

namespace {

// Bytes of messages kept for a follower whose socket is full; beyond them
// its output is left out (ends are always kept).
constexpr std::size_t QUEUE_MOST = 256 * 1024;
// Followers at once; a new one past them closes the oldest.
constexpr std::size_t FOLLOWERS_MOST = 64;

struct follower {
    int fd;
    std::string name;  // "" follows every event
    std::deque<std::string> waiting;
    std::size_t waiting_bytes = 0;
    int64_t left_out = 0;   // output bytes not sent since the last that was
    bool finished = false;  // a named follow whose run has ended: closed once written
};

std::vector<std::unique_ptr<follower>> followers;

void close_follower(follower* f) {
    for (auto at = followers.begin(); at != followers.end(); ++at)
        if (at->get() == f) {
            svc_connection_close(f->fd);
            followers.erase(at);
            return;
        }
}

// Writes what waits until the socket is full; false when the follower is
// gone (closed).
bool flush(follower* f) {
    while (!f->waiting.empty()) {
        const std::string& message = f->waiting.front();
        std::size_t sent = 0;
        const int rc = svc_connection_send(f->fd, message.data(), message.size(), &sent);
        if (rc == EAGAIN) return true;
        if (rc != 0) {
            close_follower(f);
            return false;
        }
        f->waiting_bytes -= message.size();
        f->waiting.pop_front();
    }
    if (f->finished) {
        close_follower(f);
        return false;
    }
    return true;
}

void queue(follower* f, const unsigned char* message) {
    f->waiting.emplace_back(reinterpret_cast<const char*>(message), message_length(message));
    f->waiting_bytes += message_length(message);
}

bool follows(const follower& f, const char* name) {
    return f.name.empty() || compare_nocase(f.name.c_str(), name) == 0;
}

// Queues the output in messages, with the line of what was left out before
// it; leaves it out when the queue is full.
void queue_output(follower* f, const char* name, int64_t run, const char* bytes, std::size_t size) {
    unsigned char message[MESSAGE_SIZE];
    if (f->waiting_bytes + size > QUEUE_MOST) {
        f->left_out += int64_t(size);
        return;
    }
    if (f->left_out > 0) {
        const std::string line = "\n[" + std::to_string(f->left_out) + " bytes left out]\n";
        reply_follow_output(message, run, name, line.data(), line.size());
        queue(f, message);
        f->left_out = 0;
    }
    while (size > 0) {
        const std::size_t taken = reply_follow_output(message, run, name, bytes, size);
        queue(f, message);
        bytes += taken;
        size -= taken;
    }
}

void on_gone(void* data) {
    follower* f = static_cast<follower*>(data);
    for (auto& known : followers)
        if (known.get() == f) {
            // A follower sends nothing after its request: readable means gone.
            char byte;
            std::size_t received = 0;
            if (svc_connection_receive(f->fd, &byte, 1, &received) != EAGAIN) close_follower(f);
            return;
        }
}

void on_room(void* data) {
    follower* f = static_cast<follower*>(data);
    for (auto& known : followers)
        if (known.get() == f) {
            flush(f);
            return;
        }
}

struct so_far_context {
    follower* f;
};

// What a program that runs already has written, first.
void send_so_far(const running_entry* entry, void* context) {
    follower* f = static_cast<so_far_context*>(context)->f;
    if (!follows(*f, entry->name)) return;
    std::string text;
    if (runs_output_so_far(entry->history_id, &text))
        queue_output(f, entry->name, entry->history_id, text.data(), text.size());
}

}  // namespace

void rq_follow(void* buffers) {
    request_buffers* b = buffers_of(buffers);
    const char* name = name_of(b);
    if (name == nullptr) return;
    if (*name != '\0' && event_find(name) == nullptr)
        reply_error(b->reply, 0, TEXT_EVENT_NOT_FOUND);
    else
        reply_ok(b->reply);
}

void followers_take(int fd, const char* name) {
    if (followers.size() >= FOLLOWERS_MOST) close_follower(followers.front().get());
    auto f = std::make_unique<follower>();
    f->fd = fd;
    f->name = name;
    follower* taken = f.get();
    followers.push_back(std::move(f));
    so_far_context context{taken};
    runs_each(send_so_far, &context);
    flush(taken);
}

void followers_output(const char* name, int64_t run, const char* bytes, std::size_t size) {
    for (std::size_t i = followers.size(); i-- > 0;) {
        follower* f = followers[i].get();
        if (!follows(*f, name) || f->finished) continue;
        queue_output(f, name, run, bytes, size);
        flush(f);
    }
}

void followers_end(const char* name, int64_t run, run_result result, int32_t code, const char* line) {
    unsigned char message[MESSAGE_SIZE];
    reply_follow_end(message, run, name, uint8_t(result), code, line);
    for (std::size_t i = followers.size(); i-- > 0;) {
        follower* f = followers[i].get();
        if (!follows(*f, name) || f->finished) continue;
        queue(f, message);
        f->finished = !f->name.empty();
        flush(f);
    }
}

void followers_sources(loop_sources& sources) {
    for (auto& f : followers) {
        sources.push_back({f->fd, on_gone, f.get()});
        if (!f->waiting.empty()) sources.push_back({f->fd, on_room, f.get(), POLLOUT});
    }
}

int followers_open() { return int(followers.size()); }

void followers_close_all() {
    while (!followers.empty()) close_follower(followers.back().get());
}
