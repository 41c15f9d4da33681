// `gate`: whether a minute is one of an event's runs, as the agent would run
// it (its zone, skipped days, skipped minutes, pause and disabled flag
// included), for another engine that starts a program on a broader schedule
// and lets skedo say which of its starts are the event's own. Exit status 0:
// a run; 1: not a run; 2: an error.
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "client/agent_client.h"
#include "common/alloc.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "common/wall_clock.h"
#include "common/zone_rules.h"
#include "event/next_on_clock.h"

namespace {

constexpr int GATE_OPEN = 0, GATE_SHUT = 1, GATE_ERROR = 2;

enum { OPTION_AT, OPTION_FILE, OPTION_TOTAL };
const cli_option gate_options[OPTION_TOTAL] = {{"--at", 0}, {"--file", 0}};

// The moment a date and time of the event's clock names (its zone's, or
// `clock`): the first pass of a repeated time. False for a time that a
// change of clock skips.
bool moment_of(const event* ev, int64_t calendar, time_clock clock, time_value* moment) {
    const char* zone = event_world_of(ev).zone;
    const zone_rules* rules = zone ? zone_find(zone) : nullptr;
    if (rules == nullptr) return moment_on_clock(calendar, clock, moment);
    clock_span near = zone_clock_span(rules, time_value(calendar));
    const wall_moments at = zone_clock_moments(rules, calendar, &near);
    if (at.count == 0) return false;
    *moment = at.first;
    return true;
}

// The event NAME of the file (standard input for "-"), or null after a
// printed failure.
const event* event_of_file(const char* path, const char* name, cli_input* input) {
    if (!cli_read_events(path, input)) return nullptr;
    for (const owned<event>& ev : input->events)
        if (compare_nocase(event_name_of(ev.get()), name) == 0) return ev.get();
    cli_error("%s: no event \"%s\" in the input", input->name, name);
    return nullptr;
}

}  // namespace

int cli_gate(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, gate_options, OPTION_TOTAL, &parsed); status >= 0)
        return status;
    if (parsed.operands.size() != 1) return cli_usage_error(self, "gate takes one event name");
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    const char* name = parsed.operands[0];
    const char* at = parsed.values[OPTION_AT];
    time_value t = svc_time_now();
    bool is_moment = true;
    if (at && !cli_read_time(at, &t, &is_moment, [] { return int64_t(0); }))
        return cli_usage_error(self, "TIME \"%s\" is none of %s", at, CLI_TIME_FORMS);

    // A file's event is counted on standard time unless it has a zone, as
    // next --file counts it; the agent's on the agent's clock.
    time_clock clock = CLOCK_STANDARD;
    cli_input input;
    owned<event> fetched;
    const event* ev = nullptr;
    if (const char* file = parsed.values[OPTION_FILE]) {
        ev = event_of_file(file, name, &input);
    } else if (cli_take_agent_clock(&clock)) {
        fetched = agent_get(name);
        ev = fetched.get();
    }
    if (ev == nullptr) return GATE_ERROR;
    // Read again now that the event's clock is known: "today" is its day.
    if (at) cli_read_time(at, &t, &is_moment, [&] { return event_calendar_of(ev, svc_time_now(), clock); });
    if (!is_moment && !moment_of(ev, t, clock, &t)) {
        cli_error("TIME \"%s\" is not on the event's clock: a change of clock skips it", at);
        return GATE_ERROR;
    }
    if (ev->disabled) return GATE_SHUT;
    const time_value minute = t - (t % 60 + 60) % 60;
    return next_occurrence_on(ev, minute - 60, clock) == minute ? GATE_OPEN : GATE_SHUT;
}
