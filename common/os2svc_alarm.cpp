// The alarm: a wall-clock timer that the kernel cancels when the clock is set
// or the machine resumes from suspend (timerfd with TFD_TIMER_CANCEL_ON_SET),
// and the distances of the wall and boot clocks from the monotonic clock,
// which tell how far a set moved the clock.
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "common/os2svc_internal.h"

namespace {

// Steps below this are the clock being slewed or read late, not a set.
constexpr int64_t LEAST_JUMP_MS = 1000;

struct alarm_slot {
    bool used = false;
    int timer = -1;                   // timerfd on CLOCK_REALTIME
    int clock_watch = -1;             // a test build's clock file, or -1
    int64_t wall_from_monotonic = 0;  // at the end of the last wait, in ms
    int64_t boot_from_monotonic = 0;
};

constexpr int ALARM_SLOTS = 4;
alarm_slot alarms[ALARM_SLOTS];

int64_t clock_ms(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

alarm_slot* alarm_of(alarm_handle handle) {
    if (handle < 1 || handle > ALARM_SLOTS || !alarms[handle - 1].used) return nullptr;
    return &alarms[handle - 1];
}

// Where the wall and boot clocks stand against the monotonic clock now. A
// test build's clock file shifts the wall and monotonic clocks; both shifts
// come from one reading, so that time passing there is no set.
void take_distances(int64_t* wall, int64_t* boot) {
    int64_t wall_shift, elapsed_shift;
    svc_clock_shifts(&wall_shift, &elapsed_shift);
    const int64_t monotonic = clock_ms(CLOCK_MONOTONIC);
    *wall = clock_ms(CLOCK_REALTIME) + wall_shift - (monotonic + elapsed_shift);
    *boot = clock_ms(CLOCK_BOOTTIME) + svc_asleep_shift_ms() - monotonic;
}

// How far the wall clock has moved against the monotonic clock since the
// last look, in *moved; true when that is a set rather than a slew. The new
// distances are kept either way.
bool clock_moved(alarm_slot* a, clock_jump* moved) {
    int64_t wall, boot;
    take_distances(&wall, &boot);
    *moved = {wall - a->wall_from_monotonic, boot - a->boot_from_monotonic};
    a->wall_from_monotonic = wall;
    a->boot_from_monotonic = boot;
    return moved->wall_ms <= -LEAST_JUMP_MS || moved->wall_ms >= LEAST_JUMP_MS;
}

// Arms the timer for the wall-clock moment `until_ms` (of svc_time_now_ms,
// which a test build may shift); a moment that has passed fires at once.
int arm_timer(alarm_slot* a, int64_t until_ms) {
    int64_t real_ms = until_ms - svc_clock_shift_ms();
    if (real_ms < 1) real_ms = 1;  // zero would disarm the timer
    itimerspec when{};
    when.it_value.tv_sec = time_t(real_ms / 1000);
    when.it_value.tv_nsec = long(real_ms % 1000) * 1000000L;
    if (timerfd_settime(a->timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) != 0)
        return svc_failure("timerfd_settime", "alarm", errno);
    return 0;
}

// Reads what made the timer readable: its expiry, or ECANCELED for a set.
bool timer_cancelled(alarm_slot* a) {
    uint64_t expiries;
    return read(a->timer, &expiries, sizeof expiries) < 0 && errno == ECANCELED;
}

// One look at the timer and the clock file, without waiting. What it found
// goes to *reason, ALARM_NONE for nothing, or for a clock file that changed
// without setting the clock; for ALARM_CLOCK_SET *jump tells how far.
int look_at_alarm(alarm_slot* a, alarm_reason* reason, clock_jump* jump) {
    pollfd watched[2] = {{a->timer, POLLIN, 0}, {a->clock_watch, POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    if (svc_retry([&] { return poll(watched, count, 0); }) < 0) return svc_failure("poll", "alarm", errno);
    if (count == 2 && (watched[1].revents & POLLIN)) svc_clock_shift_reread(a->clock_watch);
    const bool cancelled = (watched[0].revents & POLLIN) && timer_cancelled(a);
    clock_jump moved;
    *reason = ALARM_CLOCK_SET;
    if (clock_moved(a, &moved) || cancelled) {
        if (jump != nullptr) *jump = moved;
        return 0;
    }
    *reason = (watched[0].revents & POLLIN) ? ALARM_DUE : ALARM_NONE;
    return 0;
}

}  // namespace

int svc_alarm_create(alarm_handle* handle) {
    int slot = 0;
    while (slot < ALARM_SLOTS && alarms[slot].used) ++slot;
    if (slot == ALARM_SLOTS) return svc_failure("create alarm", "alarm", EMFILE);
    alarm_slot& a = alarms[slot];
    a.timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (a.timer < 0) return svc_failure("timerfd_create", "alarm", errno);
    a.clock_watch = svc_clock_shift_watch();
    take_distances(&a.wall_from_monotonic, &a.boot_from_monotonic);
    a.used = true;
    *handle = slot + 1;
    return 0;
}

int svc_alarm_arm(alarm_handle handle, int64_t until_ms) {
    alarm_slot* a = alarm_of(handle);
    if (a == nullptr) return svc_failure("arm alarm", std::to_string(handle), EBADF);
    return arm_timer(a, until_ms);
}

int svc_alarm_descriptors(alarm_handle handle, int (&descriptors)[2]) {
    alarm_slot* a = alarm_of(handle);
    if (a == nullptr) return 0;
    descriptors[0] = a->timer;
    descriptors[1] = a->clock_watch;
    return a->clock_watch >= 0 ? 2 : 1;
}

int svc_alarm_take(alarm_handle handle, alarm_reason* reason, clock_jump* jump) {
    alarm_slot* a = alarm_of(handle);
    if (a == nullptr) return svc_failure("take alarm", std::to_string(handle), EBADF);
    return look_at_alarm(a, reason, jump);
}
