// What the Wait-for rows wait on: mains power (UPower's OnBattery on the
// system bus, else /sys/class/power_supply, where the batteries of devices
// such as mice do not count), the network (NetworkManager's connectivity,
// else a default route) and the idle session (logind's IdleHint and
// IdleSinceHint). The bus is opened only when an event first waits, and its
// PropertiesChanged signals make the scheduler look again, so nothing polls.
// SKEDO_SYSFS_ROOT, when set, stands for /sys (tests give a tree of their own).
#pragma once

#include <string>

#include "agent/event_loop.h"
#include "common/timeconv.h"
#include "event/event.h"

// The first of the event's Wait-for rows that does not hold now, as
// "waiting for X" words it ("AC power", "the network", "10 min idle",
// "\"probe\" to succeed"), or "" when every one holds. *missing, when given,
// gets the words of a skip for it ("no AC power").
std::string wait_unmet(const event* ev, time_value now, std::string* missing = nullptr);
// The bus's descriptor (once it is open) and the probes' for the loop.
void wait_sources(loop_sources& sources);
// Handles what the bus has sent (a change makes the scheduler look again);
// before each turn, since a call may have queued a signal unseen by the loop.
void wait_sources_take();
