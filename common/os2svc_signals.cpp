// Stop requests: SIGTERM, SIGINT and SIGHUP, once caught, become a recorded
// signal and a readable event descriptor that the pipe's wait for a client
// notices, so the process ends where it chooses instead of where it stands.
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "common/os2svc_internal.h"

namespace {

std::atomic<int> stop_signal{0};  // the first stop signal caught, 0 for none
int stop_event = -1;              // readable from the first stop signal on

// Only async-signal-safe calls: an atomic store and one write.
void on_stop_signal(int sig) {
    int none = 0;
    stop_signal.compare_exchange_strong(none, sig);
    const int saved = errno;
    const uint64_t one = 1;
    if (write(stop_event, &one, sizeof one) < 0) {
        // The counter is full or gone; the recorded signal still counts.
    }
    errno = saved;
}

}  // namespace

int svc_catch_stop_signals() {
    if (stop_event < 0) {
        stop_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop_event < 0) return svc_failure("eventfd", "stop signals", errno);
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (sigaction(sig, &action, nullptr) != 0) return svc_failure("sigaction", "stop signals", errno);
    return 0;
}

int svc_stop_signal() { return stop_signal.load(); }

int svc_stop_descriptor() { return stop_event; }
