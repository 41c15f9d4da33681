// The commands that change when an event runs without changing its pattern:
// skip (days, or the next occurrence only), pause and resume. Each gets the
// event, changes it in the event builder and modifies it under its own name.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "client/agent_client.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "database/database.h"
#include "event/next_on_clock.h"
#include "event/pack.h"
#include "event/world_text.h"
#include "protocol/message.h"

namespace {

struct modify_call {
    const char* name;
    const event* ev;
    int16_t accepted;
};

// The event as the agent holds it, changed by `change` (which fills the
// builder, loaded with it, and may refuse), sent back under its name. False
// after a printed failure.
template <typename F>
bool change_event(const char* name, F change) {
    const owned<event> current{agent_get(name)};
    if (current == nullptr) return false;
    event_load(current.get());
    if (!change(current.get())) return false;
    const owned<event> changed = event_make();
    if (!request_fits(name, changed.get())) {
        cli_error("\"%s\" would be too large for one message; remove some of its rows first", name);
        return false;
    }
    modify_call call{name, changed.get(), 0};
    const bool sent = cli_guard(
        [](void* argument) {
            auto* c = static_cast<modify_call*>(argument);
            c->accepted = agent_modify(c->name, c->ev);
        },
        &call);
    return sent && call.accepted;
}

int skip_next(const char* name) {
    time_clock clock;
    if (!cli_take_agent_clock(&clock)) return CLI_FAILED;
    std::string when;
    const bool changed = change_event(name, [&](const event* ev) {
        const time_value next = next_occurrence_on(ev, svc_time_now(), clock);
        if (ev->disabled || next == TIME_NEVER) {
            cli_error("\"%s\" has no next occurrence to skip", name);
            return false;
        }
        event_skip_once(event_calendar_of(ev, next, clock));
        char text[CLI_RUN_TIME_SIZE];
        cli_format_run_time(text, next, clock);
        when = text;
        return true;
    });
    if (!changed) return CLI_FAILED;
    std::printf("\"%s\" skips its run of %s\n", name, when.c_str());
    return CLI_OK;
}

// The calendar seconds of a time text on the event's own clock: a moment
// ("+2h") converted, a calendar time ("tomorrow 08:00") counted from now on
// that clock. The text has been read once already, so it reads.
int64_t calendar_on_event_clock(const char* text, const event* ev, time_clock clock) {
    time_value value = 0;
    bool is_moment = false;
    cli_read_time(text, &value, &is_moment, [&] { return event_calendar_of(ev, svc_time_now(), clock); });
    return is_moment ? event_calendar_of(ev, value, clock) : value;
}

bool reads_as_time(const char* text) {
    time_value value = 0;
    bool is_moment = false;
    return cli_read_time(text, &value, &is_moment, [] { return int64_t(0); });
}

// Skip's DATE: "YYYY-MM-DD", or a time whose day on the event's clock is
// meant ("tomorrow", "fri", "+3d").
int32_t day_on_event_clock(const char* text, const event* ev, time_clock clock) {
    int32_t day = 0;
    if (world_read_date(text, &day)) return day;
    const int64_t calendar = calendar_on_event_clock(text, ev, clock);
    return int32_t(calendar >= 0 ? calendar / 86400 : (calendar - 86399) / 86400);
}

}  // namespace

int cli_skip(const cli_command* self, int argc, char** argv) {
    static const cli_option options[] = {{"--next", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 1, &parsed); status >= 0) return status;
    if (parsed.operands.empty()) return cli_usage_error(self, "skip needs an event name");
    if (int status = cli_check_names(self, {parsed.operands[0]}); status >= 0) return status;
    const char* name = parsed.operands[0];
    if (parsed.values[0] != nullptr) {
        if (parsed.operands.size() > 1) return cli_usage_error(self, "--next takes no DATE");
        return skip_next(name);
    }
    if (parsed.operands.size() < 2) return cli_usage_error(self, "skip needs a DATE (YYYY-MM-DD) or --next");
    for (std::size_t i = 1; i < parsed.operands.size(); ++i) {
        int32_t day;
        if (!world_read_date(parsed.operands[i], &day) && !reads_as_time(parsed.operands[i]))
            return cli_usage_error(self,
                                   "DATE \"%s\" is no date YYYY-MM-DD, today, tomorrow, a weekday or +3d",
                                   parsed.operands[i]);
    }
    time_clock clock;
    if (!cli_take_agent_clock(&clock)) return CLI_FAILED;
    return change_event(name,
                        [&](const event* ev) {
                            for (std::size_t i = 1; i < parsed.operands.size(); ++i)
                                event_skip_day(day_on_event_clock(parsed.operands[i], ev, clock));
                            return true;
                        })
               ? CLI_OK
               : CLI_FAILED;
}

int cli_pause(const cli_command* self, int argc, char** argv) {
    static const cli_option options[] = {{"--until", 0}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 1, &parsed); status >= 0) return status;
    if (parsed.operands.size() != 1) return cli_usage_error(self, "pause takes one event name");
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    const char* until = parsed.values[0];
    if (until == nullptr) return cli_usage_error(self, "pause needs --until TIME");
    if (!reads_as_time(until))
        return cli_usage_error(self, "TIME \"%s\" is none of %s", until, CLI_TIME_FORMS);
    time_clock clock;
    if (!cli_take_agent_clock(&clock)) return CLI_FAILED;
    // A pause that ends before the coming minute ("--until today") keeps no
    // run from running: it is kept, and said so.
    int64_t end = 0;
    bool passed = false;
    if (!change_event(parsed.operands[0], [&](const event* ev) {
            const int64_t calendar = calendar_on_event_clock(until, ev, clock);
            end = calendar - ((calendar % 60) + 60) % 60;
            passed = end <= event_calendar_of(ev, svc_time_now(), clock);
            event_paused_until(end);
            return true;
        }))
        return CLI_FAILED;
    if (passed) {
        char text[WORLD_MINUTE_SIZE];
        world_format_minute(text, end);
        cli_error("%s: warning: the pause ends at %s, which has passed: it keeps no run from running",
                  parsed.operands[0], text);
    }
    return CLI_OK;
}

int cli_resume(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, nullptr, 0, &parsed); status >= 0) return status;
    if (parsed.operands.empty()) return cli_usage_error(self, "resume needs an event name");
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    for (const char* name : parsed.operands) {
        const bool resumed = change_event(name, [&](const event*) {
            event_paused_until(PAUSE_NONE);
            return true;
        });
        if (!resumed) return CLI_FAILED;
    }
    return CLI_OK;
}
