// What the agent tells the service manager that started it (systemd's
// NOTIFY_SOCKET): ready once it serves, a status line naming the next run,
// watchdog pings from the loop itself, and its stop. Nothing without
// NOTIFY_SOCKET.
#pragma once

#include <cstdint>

// Reads NOTIFY_SOCKET and WATCHDOG_USEC (with WATCHDOG_PID, when set, naming
// this process) and takes them out of the environment the programs get.
void notify_init();
// READY=1 with the first status: once the socket listens and the database is read.
void notify_ready();
// The status line now ("next: backup at 18:30", "3 programs running"),
// sent when it differs from the last one sent.
void notify_status();
void notify_stopping();  // STOPPING=1
// The loop's side: when the next watchdog ping is due (svc_monotonic_ms; 0
// for none), and the ping once it is.
int64_t notify_next_ping_ms();
void notify_on_limits(int64_t now_ms);
