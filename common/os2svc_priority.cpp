// Thread priorities: the old system's classes and levels mapped onto Linux
// scheduling policies, nice values and real-time priorities of the calling
// thread, changed all or nothing.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/os2svc_internal.h"

namespace {

constexpr int CLASS_KEEP = 0, CLASS_IDLE = 1, CLASS_REGULAR = 2, CLASS_CRITICAL = 3;
constexpr int LEVEL_MAX = 31;

struct thread_priority {
    int policy;
    int nice;
    int rt_priority;
    bool operator==(const thread_priority&) const = default;
};

// What this layer last set on the thread, and at which level. The level
// cannot always be read back (several levels share a nice value), so it is
// trusted while the thread still has exactly what was set.
struct tracked_priority {
    bool known = false;
    thread_priority applied{};
    int level = 0;
};
thread_local tracked_priority tracked;

int class_of(int policy) {
    switch (policy) {
        case SCHED_IDLE: return CLASS_IDLE;
        case SCHED_RR:
        case SCHED_FIFO: return CLASS_CRITICAL;
        default: return CLASS_REGULAR;
    }
}

int nice_of_level(int level) { return -(level * 20 / 31); }
int rt_of_level(int level) { return 1 + level * 98 / 31; }

// The smallest level that maps to the thread's present setting.
int level_of(const thread_priority& now) {
    switch (class_of(now.policy)) {
        case CLASS_REGULAR: return now.nice >= 0 ? 0 : (-now.nice * 31 + 19) / 20;
        case CLASS_CRITICAL: return now.rt_priority <= 1 ? 0 : ((now.rt_priority - 1) * 31 + 97) / 98;
        default: return 0;
    }
}

int read_priority(thread_priority* now) {
    int policy;
    sched_param param;
    int rc = pthread_getschedparam(pthread_self(), &policy, &param);
    if (rc != 0) return svc_failure("pthread_getschedparam", "thread", rc);
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, gettid());
    if (nice == -1 && errno != 0) return svc_failure("getpriority", "thread", errno);
    *now = {policy, nice, param.sched_priority};
    return 0;
}

thread_priority wanted(int priority_class, int level, const thread_priority& now) {
    thread_priority want = now;
    if (priority_class != CLASS_KEEP) {
        static const int policies[] = {0, SCHED_IDLE, SCHED_OTHER, SCHED_RR};
        want.policy = policies[priority_class];
    }
    switch (class_of(want.policy)) {
        case CLASS_IDLE: want.rt_priority = 0; break;
        case CLASS_REGULAR:
            want.rt_priority = 0;
            want.nice = nice_of_level(level);
            break;
        case CLASS_CRITICAL: want.rt_priority = rt_of_level(level); break;
    }
    return want;
}

int set_policy(const thread_priority& want) {
    sched_param param{};
    param.sched_priority = want.rt_priority;
    int rc = pthread_setschedparam(pthread_self(), want.policy, &param);
    return rc == 0 ? 0 : svc_failure("pthread_setschedparam", "thread", rc);
}

// Applies `want`; on a failure puts back what was there.
int apply(const thread_priority& want, const thread_priority& now) {
    bool policy_changes = want.policy != now.policy || want.rt_priority != now.rt_priority;
    if (policy_changes) {
        if (int rc = set_policy(want)) return rc;
    }
    if (want.nice != now.nice && setpriority(PRIO_PROCESS, gettid(), want.nice) != 0) {
        int rc = svc_failure("setpriority", "thread", errno);
        if (policy_changes) set_policy(now);
        return rc;
    }
    return 0;
}

}  // namespace

int svc_plan_priority(int priority_class, int value, svc_priority_plan* plan) {
    *plan = svc_priority_plan{};
    if (priority_class < CLASS_KEEP || priority_class > CLASS_CRITICAL)
        return svc_failure("set priority", "program", EINVAL);
    thread_priority now{};
    if (int rc = read_priority(&now)) return rc;
    // As a thread brought to the lowest level of the class and then up by
    // the value: the level is the value.
    const int level = value < 0 ? 0 : value > LEVEL_MAX ? LEVEL_MAX : value;
    const thread_priority want = wanted(priority_class, level, now);
    plan->set_policy = want.policy != now.policy || want.rt_priority != now.rt_priority;
    plan->set_nice = want.nice != now.nice;
    plan->change = plan->set_policy || plan->set_nice;
    plan->policy = want.policy;
    plan->rt_priority = want.rt_priority;
    plan->nice = want.nice;
    return 0;
}

int dos_set_prty(int scope, int priority_class, int delta, int thread_id) {
    bool valid = scope == PRTYS_THREAD && priority_class >= CLASS_KEEP && priority_class <= CLASS_CRITICAL &&
                 delta >= -LEVEL_MAX && delta <= LEVEL_MAX;
    if (!valid) return svc_failure("set priority", "thread", EINVAL);
    if (thread_id != 0 && thread_id != svc_thread_id) return svc_failure("set priority", "thread", ESRCH);
    thread_priority now{};
    if (int rc = read_priority(&now)) return rc;
    int base = (tracked.known && tracked.applied == now) ? tracked.level : level_of(now);
    if (priority_class != CLASS_KEEP && priority_class != class_of(now.policy)) base = 0;
    int level = base + delta;
    level = level < 0 ? 0 : level > LEVEL_MAX ? LEVEL_MAX : level;
    thread_priority want = wanted(priority_class, level, now);
    if (int rc = apply(want, now)) return rc;
    tracked = {true, want, level};
    return 0;
}
