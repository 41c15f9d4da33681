// The service manager's notification socket: READY=1, STATUS=, WATCHDOG=1
// at half the watchdog's interval, STOPPING=1, each one datagram. The pings
// come from the loop's own turns, so a loop that hangs stops them and the
// manager restarts the agent.
#include "agent/service_notify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent.h"
#include "agent/event_list.h"
#include "agent/runs.h"
#include "common/os2svc.h"
#include "common/timeconv.h"

namespace {

std::string socket_path;    // "" without a service manager to tell
int handle = -1;            // the datagram socket
int64_t ping_every_ms = 0;  // half of WATCHDOG_USEC; 0 without a watchdog
int64_t next_ping_ms = 0;
bool ready = false;  // READY=1 was sent
std::string last_status;

void send(const std::string& text) {
    if (handle == -1) return;
    svc_send_datagram(handle, socket_path.c_str(), text.data(), text.size());
}

// WATCHDOG_USEC as milliseconds, when it is meant for this process.
int64_t watchdog_ms() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    if (usec == nullptr) return 0;
    if (pid != nullptr && std::strtoll(pid, nullptr, 10) != svc_process_id()) return 0;
    const long long value = std::strtoll(usec, nullptr, 10);
    return value > 0 ? value / 1000 : 0;
}

// "HH:MM" of a time within a day from now, else its date and time.
std::string when_text(time_value t) {
    char text[32];
    if (t - svc_time_now() < 24 * 3600) {
        format_time(text, t, agent_clock);
        text[5] = '\0';  // without the seconds
        return text;
    }
    format_date_time(text, t, agent_clock);
    text[std::strlen(text) - 3] = '\0';
    return text;
}

std::string status_text() {
    std::string text;
    const int running = runs_active();
    if (running > 0)
        text = std::to_string(running) + (running == 1 ? " program running" : " programs running");
    if (event_list != nullptr && event_list->next_time != TIME_NEVER) {
        if (!text.empty()) text += "; ";
        text += "next: " + std::string(event_name_of(event_list->event)) + " at " +
                when_text(event_list->next_time);
    }
    return text.empty() ? "no run due" : text;
}

}  // namespace

void notify_init() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (path != nullptr && *path != '\0' && svc_open_datagram(&handle) == 0) {
        socket_path = path;
        ping_every_ms = watchdog_ms() / 2;
    }
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) svc_forget_variable(name);
}

void notify_ready() {
    if (handle == -1) return;
    ready = true;
    last_status = status_text();
    send("READY=1\nSTATUS=" + last_status + "\n");
    if (ping_every_ms > 0) next_ping_ms = svc_monotonic_ms() + ping_every_ms;
}

void notify_status() {
    if (handle == -1 || !ready) return;
    const std::string text = status_text();
    if (text == last_status) return;
    last_status = text;
    send("STATUS=" + text + "\n");
}

void notify_stopping() { send("STOPPING=1\nSTATUS=stopping\n"); }

int64_t notify_next_ping_ms() { return next_ping_ms; }

void notify_on_limits(int64_t now_ms) {
    if (next_ping_ms == 0 || now_ms < next_ping_ms) return;
    send("WATCHDOG=1\n");
    next_ping_ms = now_ms + ping_every_ms;
}
