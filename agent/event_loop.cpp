// The agent's one loop: each turn gathers what to watch from the parts that
// own it (the connections, the scheduler's alarm, the running programs, the
// stop signal), waits in one poll until something is readable or the
// nearest time limit or due time has come, and hands each readable
// descriptor to its handler.
#include "agent/event_loop.h"

#include <poll.h>

#include <cerrno>
#include <csignal>

#include "agent/agent.h"
#include "agent/connections.h"
#include "agent/expect_success.h"
#include "agent/followers.h"
#include "agent/pings.h"
#include "agent/runs.h"
#include "agent/scheduler.h"
#include "agent/service_notify.h"
#include "agent/wait_sources.h"
#include "common/os2svc.h"

namespace {

constexpr int POLL_FAILED_PAUSE_MS = 100;

bool stopping = false;
int64_t give_up_at = 0;  // svc_monotonic_ms: the stop ends even with a program that will not die

void on_stop(void*) { stopping = true; }

// Milliseconds to wait: until the earliest of the limits (monotonic clock) and
// the next look of the scheduler (wall clock), at most a minute.
int wait_ms(int64_t wake_wall_ms, int64_t limit_ms) {
    int64_t wait = wake_wall_ms - svc_time_now_ms();
    if (limit_ms != 0 && limit_ms - svc_monotonic_ms() < wait) wait = limit_ms - svc_monotonic_ms();
    if (wait < 0) wait = 0;
    if (wait > 60000) wait = 60000;
    return int(wait);
}

int64_t earliest(int64_t a, int64_t b) { return a == 0 ? b : b == 0 ? a : a < b ? a : b; }

// Waits for the sources (at most wait_ms) and calls the handler of each that
// is ready. A descriptor closed by an earlier handler of the same turn
// is skipped: the parts look their data up again.
void watch(const loop_sources& sources, int wait) {
    std::vector<pollfd> entries;
    entries.reserve(sources.size());
    for (const loop_source& source : sources) entries.push_back({source.fd, source.events, 0});
    svc_clock_shift_acknowledge();  // everything the clock's last shift made due is done
    int n;
    do n = poll(entries.data(), entries.size(), wait);
    while (n < 0 && errno == EINTR);
    // poll refuses more entries than the descriptor limit allows: wait a
    // little instead of spinning, and look again.
    if (n < 0) dos_sleep(wait < POLL_FAILED_PAUSE_MS ? wait : POLL_FAILED_PAUSE_MS);
    if (n <= 0) return;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) sources[i].ready(sources[i].data);
}

}  // namespace

void loop_run(int64_t grace_ms) {
    for (;;) {
        // A test build's hang: nothing is served, no watchdog ping goes out.
        if (const int stall_ms = svc_loop_stall_ms()) dos_sleep(stall_ms);
        if (stopping && give_up_at == 0) {
            notify_stopping();
            followers_close_all();
            runs_stop_all(grace_ms);
            connections_answer_parked();
            give_up_at = svc_monotonic_ms() + 2 * grace_ms;
        }
        if (stopping && runs_active() == 0 && connections_open() == 0) return;
        if (stopping && svc_monotonic_ms() >= give_up_at) return;
        const int64_t wake = schedule_turn(stopping);
        expect_check(svc_time_now());
        notify_status();
        loop_sources sources;
        if (!stopping && svc_stop_descriptor() >= 0)
            sources.push_back({svc_stop_descriptor(), on_stop, nullptr});
        if (!stopping && svc_stop_signal() != 0) stopping = true;
        connections_sources(sources, !stopping);
        schedule_sources(sources);
        runs_sources(sources);
        followers_sources(sources);
        pings_sources(sources);
        wait_sources(sources);
        int64_t limit = earliest(earliest(connections_next_limit_ms(), runs_next_limit_ms()),
                                 earliest(notify_next_ping_ms(), pings_next_limit_ms()));
        if (!stopping) limit = earliest(limit, schedule_next_limit_ms());
        if (stopping) limit = earliest(limit, give_up_at);
        watch(sources, stopping && limit == 0 ? 0 : wait_ms(wake, limit));
        const int64_t now = svc_monotonic_ms();
        connections_on_limits(now);
        runs_on_limits(now);
        notify_on_limits(now);
        pings_on_limits(now);
    }
}

void loop_runs_turn(int64_t wait_ms) {
    loop_sources sources;
    runs_sources(sources);
    int64_t limit = runs_next_limit_ms();
    int64_t wait = wait_ms;
    if (limit != 0 && limit - svc_monotonic_ms() < wait) wait = limit - svc_monotonic_ms();
    watch(sources, int(wait < 0 ? 0 : wait));
    runs_on_limits(svc_monotonic_ms());
}
