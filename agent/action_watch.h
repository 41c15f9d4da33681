// The watch over the running program: it ends the program when its event's
// timeout is up or when a stop request names the event, with SIGTERM to the
// program's process group and SIGKILL to whatever is left of it ten seconds
// later. It runs on a thread of its own, so it acts while the scheduler
// waits for the program.
#pragma once

#include "event/event.h"

constexpr int64_t WATCH_KILL_AFTER_MS = 10000;  // from SIGTERM to SIGKILL

// Why the watch ended a program.
enum watch_end { WATCH_NONE, WATCH_TIMEOUT, WATCH_STOPPED };

// Starts the watch's thread; before the scheduler's. Without it (it could not
// start) timeouts and stops are not kept.
void watch_init();
// The scheduler is about to start a program of `ev`, which stays alive until
// watch_finish; its timeout counts from now.
void watch_start(const event* ev);
// The program has ended: why the watch ended it, if it did.
watch_end watch_finish();
// Asks to end the running program of the event `name` (compared without
// regard to case). False when no program of that event runs.
bool watch_stop(const char* name);
