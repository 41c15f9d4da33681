// The watch over the running program: a thread that sleeps on an alarm until
// the running program's time is up (or a stop asks to end it), then signals
// the program's process group, SIGTERM first and SIGKILL ten seconds later.
// Times are measured on the monotonic clock, so setting the wall clock
// neither shortens nor lengthens a timeout.
#include "agent/action_watch.h"

#include <csignal>
#include <cstdio>
#include <mutex>

#include "agent/log.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "common/os2svc.h"

namespace {

constexpr int64_t IDLE_WAIT_MS = 60000;  // nothing to watch: look again now and then

// What the watch knows of the running program; guarded by watch_mutex.
struct watched_run {
    const event* ev = nullptr;  // null while no program runs
    int64_t timeout_at = 0;     // monotonic ms; 0: no timeout
    int64_t kill_at = 0;        // monotonic ms once SIGTERM was sent; 0 before
    bool killed = false;        // SIGKILL was sent
    watch_end end = WATCH_NONE;
};

std::mutex watch_mutex;
watched_run running;
alarm_handle watch_alarm = 0;
int watch_thread_id = 0;

// SIGTERM to the program's group, and SIGKILL due ten seconds later. True
// when this sent the SIGTERM.
bool terminate(watched_run& run, int64_t now, watch_end why) {
    if (run.end == WATCH_NONE) run.end = why;
    if (run.kill_at != 0) return false;  // already on its way out
    run.kill_at = now + WATCH_KILL_AFTER_MS;
    svc_signal_programs(SIGTERM);
    return true;
}

// What act did, told to the log once the watch is let go: the event's name
// is copied, since the event may go as soon as its program has ended.
struct watch_news {
    char name[EVENT_TEXT_SIZE] = "";
    long long timeout = 0;
    bool timed_out = false;
    bool killed = false;
};

void tell(const watch_news& news) {
    if (!news.timed_out && !news.killed) return;
    get_log();
    if (news.timed_out)
        log_writef("Timeout of \"%s\" after %lld min: SIGTERM to its process group", news.name, news.timeout);
    if (news.killed)
        log_writef("\"%s\" still running %lld s after SIGTERM: SIGKILL to its process group", news.name,
                   static_cast<long long>(WATCH_KILL_AFTER_MS / 1000));
    rel_log();
}

// Acts on what is due and returns when to look again, in monotonic ms.
int64_t act(int64_t now, watch_news* news) {
    std::lock_guard<std::mutex> lock(watch_mutex);
    watched_run& run = running;
    if (run.ev == nullptr) return now + IDLE_WAIT_MS;
    std::snprintf(news->name, sizeof news->name, "%s", event_name_of(run.ev));
    news->timeout = run.ev->timeout;
    if (run.kill_at == 0 && run.timeout_at != 0 && now >= run.timeout_at)
        news->timed_out = terminate(run, now, WATCH_TIMEOUT);
    if (run.kill_at != 0 && !run.killed && now >= run.kill_at) {
        run.killed = news->killed = true;
        svc_signal_programs(SIGKILL);
    }
    if (run.killed) return now + IDLE_WAIT_MS;
    if (run.kill_at != 0) return run.kill_at;
    return run.timeout_at != 0 ? run.timeout_at : now + IDLE_WAIT_MS;
}

// The alarm counts on the wall clock; a set of it only ends the wait early.
void watch_loop() {
    for (;;) {
        const int64_t now = svc_monotonic_ms();
        watch_news news;
        const int64_t next = act(now, &news);
        tell(news);
        alarm_reason reason;
        if (svc_alarm_wait(watch_alarm, svc_time_now_ms() + (next - now), &reason, nullptr) != 0)
            dos_sleep(1000);
    }
}

void ring() {
    if (watch_alarm != 0) svc_alarm_ring(watch_alarm);
}

}  // namespace

void watch_init() {
    if (svc_alarm_create(&watch_alarm) != 0 || dos_create_thread(watch_loop, &watch_thread_id) != 0) {
        note_errorf(COND_ACTION, "Can't watch programs; timeouts and stops are not kept: %s",
                    svc_last_failure());
        watch_alarm = 0;
    }
}

void watch_start(const event* ev) {
    {
        std::lock_guard<std::mutex> lock(watch_mutex);
        running = watched_run{};
        running.ev = ev;
        if (ev->timeout != LIMIT_NONE) running.timeout_at = svc_monotonic_ms() + int64_t(ev->timeout) * 60000;
    }
    ring();
}

watch_end watch_finish() {
    watch_end end;
    {
        std::lock_guard<std::mutex> lock(watch_mutex);
        end = running.end;
        running = watched_run{};
    }
    ring();
    return end;
}

bool watch_stop(const char* name) {
    bool sent;
    char stopped[EVENT_TEXT_SIZE];
    {
        std::lock_guard<std::mutex> lock(watch_mutex);
        if (watch_alarm == 0 || running.ev == nullptr || compare_nocase(event_name_of(running.ev), name) != 0)
            return false;
        std::snprintf(stopped, sizeof stopped, "%s", event_name_of(running.ev));
        sent = terminate(running, svc_monotonic_ms(), WATCH_STOPPED);
    }
    ring();
    if (sent) {
        get_log();
        log_writef("Stop of \"%s\" asked: SIGTERM to its process group", stopped);
        rel_log();
    }
    return true;
}
