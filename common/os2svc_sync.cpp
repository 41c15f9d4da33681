// Semaphores (an flock'ed lock file for exclusivity between processes),
// threads, sleep and the clock.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "common/os2svc_internal.h"

namespace {

// Threads get more than the old platform's few kilobytes: the thread
// sanitizer's own frames and a few large locals must fit.
constexpr std::size_t THREAD_STACK_SIZE = std::size_t(8) << 20;

// The slot's index plus one is the handle that dos_create_sem gives out, so handles run from 1 to
// 16 and 0 is not among them.
struct semaphore {
    bool used = false;
    int lock_fd = -1;  // the lock file, held open (and flock'ed) for the process's life
};

constexpr int SEM_SLOTS = 16;
semaphore semaphores[SEM_SLOTS];
std::mutex semaphores_mutex;  // guards slot allocation

// Returns 0 with the open descriptor in *fd. If the lock can't be had, the descriptor is closed
// again and *fd holds a dead number, so callers may use it only on success.
int open_lock_file(const std::string& path, bool exclusive, int* fd) {
    *fd = svc_retry([&] { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); });
    if (*fd < 0) return svc_failure("open", path, errno);
    // LOCK_NB makes a lock held elsewhere an immediate failure instead of a wait. The lock belongs
    // to this one opening of the file, so a second exclusive create of the same path fails even
    // within one process.
    if (exclusive && svc_retry([&] { return flock(*fd, LOCK_EX | LOCK_NB); }) != 0) {
        int rc = svc_failure("flock", path, errno);
        close(*fd);
        return rc;
    }
    return 0;
}

// Starts at 2 because 1 is the default of svc_thread_id, which threads not started by
// dos_create_thread keep.
std::atomic<int> next_thread_id{2};

struct thread_start {
    thread_entry entry;
    int id;
};

// Owns the thread_start it is handed: it copies out the entry and the id, then frees the block
// before entry runs, however long that takes.
void* run_thread(void* argument) {
    auto* start = static_cast<thread_start*>(argument);
    thread_entry entry = start->entry;
    svc_thread_id = start->id;
    delete start;
    entry();
    return nullptr;
}

}  // namespace

thread_local int svc_thread_id = 1;

namespace {

// Whole seconds of a millisecond time, rounded down also before 1970.
int64_t floor_div_ms(int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

}  // namespace

int dos_create_sem(int exclusive, sem_handle* handle, const char* name) {
    std::string path;
    if (int rc = svc_resolve_in_run_dir(name, NAME_SEM, "create semaphore", "sem", path)) return rc;
    std::lock_guard<std::mutex> lock(semaphores_mutex);
    int slot = 0;
    while (slot < SEM_SLOTS && semaphores[slot].used) ++slot;
    if (slot == SEM_SLOTS) return svc_failure("create semaphore", path, EMFILE);
    int fd;
    // The flag reads inverted: 0 asks for the lock, any other value opens the file without one.
    // The slot is marked used only after this succeeds, so a failed open uses none up.
    if (int rc = open_lock_file(path, exclusive == 0, &fd)) return rc;
    semaphores[slot].used = true;
    semaphores[slot].lock_fd = fd;
    *handle = slot + 1;
    return 0;
}

int dos_create_thread(thread_entry entry, int* thread_id) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A nonzero code here is reported like a failed pthread_create, before an id is drawn or a
    // thread_start allocated.
    if (int rc = svc_fault(SVC_THREAD)) {
        pthread_attr_destroy(&attributes);
        return svc_failure("pthread_create", "thread", rc);
    }
    pthread_t thread;
    auto* start = new thread_start{entry, next_thread_id++};
    // Copied before the thread exists, since run_thread may have deleted start by the time
    // pthread_create returns.
    int start_id = start->id;
    int rc = pthread_create(&thread, &attributes, run_thread, start);
    pthread_attr_destroy(&attributes);
    // No thread took over start, so it is still this function's to free. The id drawn for it is
    // not given out again.
    if (rc != 0) {
        delete start;
        return svc_failure("pthread_create", "thread", rc);
    }
    *thread_id = start_id;
    return 0;
}

// Sleeps until a fixed moment, so a signal that interrupts the wait doesn't lengthen it. For 1500
// ms from 10.7 s, the sum is 11 s and 1200000000 ns, which the carry turns into 12.2 s;
// clock_nanosleep rejects nanoseconds of a full second or more.
void dos_sleep(long milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += (milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

// Rounding down keeps seconds even across 1970: -1500 ms gives -2, where plain division would give
// -1.
int64_t svc_time_now() { return floor_div_ms(svc_time_now_ms()); }

int64_t svc_time_now_ms() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + svc_clock_shift_ms();
}

// Not moved when the wall clock is set, so it suits measuring intervals; its shift is separate
// from the one svc_time_now_ms adds.
int64_t svc_monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + svc_elapsed_shift_ms();
}
