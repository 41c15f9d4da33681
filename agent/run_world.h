// What a run of an event starts with: the directory and the environment of
// its program. Every program starts in the user's home directory (or its
// event's "Directory") with a documented base of the agent's environment,
// the event's "Environment" rows and the SKEDO_* variables that say which
// run it is. Pure: the caller gives the agent's environment and the user.
#pragma once

#include <cstdint>
#include <string>

#include "common/timeconv.h"
#include "event/event.h"

// Which run a program is.
struct run_facts {
    const char* name;  // the event's
    time_value due;    // the minute it was due
    int32_t due_east;  // seconds the event's clock is ahead of UTC then, for SKEDO_DUE's offset
    int64_t run_id;    // its row in the run history; below 0: not known yet (no SKEDO_RUN)
    bool manual;       // started by hand
};

// Who the user is, for a base that the agent's environment lacks.
struct run_user {
    const char* home;
    const char* name;
};

// PATH when the agent's environment has none.
constexpr const char* RUN_DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

// The working directory of the event's program: its "Directory" with "~"
// read as `home`, or `home` itself.
std::string run_directory(const event* ev, const char* home);

// The program's environment as a block "A=1\0B=2\0\0" (svc_begin_program's
// form). First the base, those of `agent_environment` (null-terminated, as
// environ) among HOME, USER, LOGNAME, SHELL, PATH, LANG, LC_*, TZ, XDG_*,
// DISPLAY, WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS, in the agent's
// order, with HOME, USER, LOGNAME (from `user`), SHELL (/bin/sh) and PATH
// (RUN_DEFAULT_PATH) added when the agent has none; then the event's rows in
// order (later ones win, "-NAME" removes, "+NAME" passes the agent's NAME
// through); then SKEDO_EVENT, SKEDO_DUE (its minute, ISO 8601 with the
// offset), SKEDO_RUN and, for a run by hand, SKEDO_MANUAL=1.
std::string run_environment(const event* ev, const char* const* agent_environment, const run_facts& facts,
                            const run_user& user);

// "YYYY-MM-DDTHH:MM:SS+HH:MM" of t on a clock `east` seconds ahead of UTC.
std::string run_iso_time(time_value t, int32_t east);
