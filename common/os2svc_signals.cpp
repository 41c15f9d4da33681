// Stop requests: every signal whose default would end the process where it
// stands (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and the
// like, the real-time signals too), once caught, becomes a recorded signal
// and a readable event descriptor that the process's loop notices, so the
// process ends where it chooses. The signals of a fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep their default; SIGPIPE and
// SIGXFSZ are ignored, as is the custom, so that the write fails instead.
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/os2svc_internal.h"

namespace {

// The signals whose default ends the process and that say nothing about a
// fault of its own; the real-time ones are added to them.
constexpr int STOP_SIGNALS[] = {SIGTERM,   SIGINT,  SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGXCPU, SIGSTKFLT};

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
    std::vector<int> stops(std::begin(STOP_SIGNALS), std::end(STOP_SIGNALS));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) stops.push_back(sig);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : stops) sigaddset(&action.sa_mask, sig);
    for (int sig : stops)
        if (sigaction(sig, &action, nullptr) != 0) return svc_failure("sigaction", "stop signals", errno);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGPIPE, SIGXFSZ})
        if (sigaction(sig, &ignore, nullptr) != 0) return svc_failure("sigaction", "ignored signals", errno);
    return 0;
}

int svc_stop_signal() { return stop_signal.load(); }

int svc_stop_descriptor() { return stop_event; }
