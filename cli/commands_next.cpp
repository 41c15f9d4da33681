// `next`: the coming run times of an event of the agent, which the agent
// counts on its own clock, or of a file, counted here with the agent's
// next-occurrence search on the clock that --clock names.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "cli/cli_json.h"
#include "client/agent_client.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "common/wall_clock.h"
#include "event/flow_rows.h"
#include "event/next_on_clock.h"

namespace {

constexpr int DEFAULT_COUNT = 5;

enum next_option { OPTION_COUNT, OPTION_FROM, OPTION_FILE, OPTION_CLOCK, OPTION_JSON, OPTION_TOTAL };

const cli_option next_options[OPTION_TOTAL] = {
    {"--count", 'n'}, {"--from", 0}, {"--file", 0}, {"--clock", 0}, {"--json", 0, true},
};

// With --json the times gather here and print as one array at the end;
// "never" ends the array without an element.
bool times_as_json = false;
cli_json json_times = cli_json::array();

// A count of 1 or more, decimal, nothing after it.
bool parse_count(const char* text, int* count) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > INT_MAX) return false;
    *count = int(value);
    return true;
}

bool parse_clock(const char* text, time_clock* clock) {
    if (std::strcmp(text, "standard") == 0)
        *clock = CLOCK_STANDARD;
    else if (std::strcmp(text, "local") == 0)
        *clock = CLOCK_LOCAL;
    else
        return false;
    return true;
}

// An event that runs after another's run has no time of its own: its words
// ("after sync fails") stand for "never".
void print_moment(const clock_moment& m, const std::string& after_words) {
    if (times_as_json) {
        if (m.moment != TIME_NEVER) json_times.push_back(cli_moment_json(m.moment, m.east));
        return;
    }
    if (m.moment == TIME_NEVER) {
        std::puts(after_words.empty() ? "never" : after_words.c_str());
        return;
    }
    char text[CLI_RUN_TIME_SIZE];
    cli_format_calendar(text, m.moment + m.east);
    std::puts(text);
}

// One line per run time, each strictly after the one before, "never" ending
// the list when the pattern has no further minute.
void print_run_times(const event* ev, time_value from, int count, time_clock clock) {
    time_value t = from;
    for (int i = 0; i < count && t != TIME_NEVER; ++i) {
        t = next_occurrence_on(ev, t, clock);
        print_moment({t, clock_east(t, clock)}, flow_after_words(ev));
    }
}

struct next_request {
    int count = DEFAULT_COUNT;
    time_value from = 0;
    bool from_moment = true;  // else `from` is calendar seconds, read on the clock
    const char* from_text = nullptr;
    time_clock clock = CLOCK_STANDARD;
    const char* file = nullptr;
    const char* name = nullptr;
};

// -1 when the command line is good, else the status to end with.
int read_command_line(const cli_command* self, int argc, char** argv, next_request* request) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, next_options, OPTION_TOTAL, &parsed); status >= 0)
        return status;
    const char* count = parsed.values[OPTION_COUNT];
    if (count && !parse_count(count, &request->count))
        return cli_usage_error(self, "COUNT must be a whole number of 1 or more, not \"%s\"", count);
    const char* clock = parsed.values[OPTION_CLOCK];
    if (clock && !parse_clock(clock, &request->clock))
        return cli_usage_error(self, "CLOCK must be \"local\" or \"standard\", not \"%s\"", clock);
    // Read here for its form only: the forms that count from today are read
    // again once the clock is known.
    const char* from = parsed.values[OPTION_FROM];
    request->from_text = from;
    request->from = svc_time_now();
    if (from && !cli_read_time(from, &request->from, &request->from_moment, [] { return int64_t(0); }))
        return cli_usage_error(self, "TIME \"%s\" is none of %s", from, CLI_TIME_FORMS);
    request->file = parsed.values[OPTION_FILE];
    times_as_json = parsed.values[OPTION_JSON] != nullptr;
    std::size_t operands = parsed.operands.size();
    if (request->file && operands > 0)
        return cli_usage_error(self, "give either NAME or --file FILE, not both");
    if (!request->file && operands != 1)
        return cli_usage_error(
            self, operands == 0 ? "next needs an event name or --file FILE" : "next takes one event name");
    if (!request->file && clock)
        return cli_usage_error(self, "--clock is for --file: the agent counts NAME on its own clock");
    if (!request->file) {
        if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
        request->name = parsed.operands[0];
    }
    return -1;
}

// An event on a zone of its own says so under its times, which are shown
// on the clock named.
void print_zone(const event* ev, const char* clock) {
    if (const char* zone = event_world_of(ev).zone)
        std::printf("# the event's zone: %s; times on the %s clock\n", zone, clock);
}

// --from counts its own minute: the search starts after the minute before it.
constexpr time_value FROM_OWN_MINUTE = 60;

// The --from time of an event of the agent, read on the agent's clock, and
// made the moment the search starts from. A calendar time that the agent's
// clock skips goes to the agent as it is, which refuses it. False after a
// printed failure.
bool read_agent_from(next_request* request) {
    if (request->from_text == nullptr) return true;
    if (request->from_moment) {
        request->from -= FROM_OWN_MINUTE;
        return true;
    }
    time_clock clock;
    if (!cli_take_agent_clock(&clock)) return false;
    cli_read_time(request->from_text, &request->from, &request->from_moment, [&] {
        const time_value now = svc_time_now();
        return now + clock_east(now, clock);
    });
    if (time_value moment; moment_on_clock(request->from, clock, &moment)) {
        request->from = moment - FROM_OWN_MINUTE;
        request->from_moment = true;
    }
    return true;
}

// The agent answers at most TIMES_MOST times at once: a longer list is asked
// for in parts, each from the last time of the one before.
int print_agent_run_times(next_request request) {
    if (!read_agent_from(&request)) return CLI_FAILED;
    next_query query{request.name, request.from, 0, request.from_moment ? FROM_MOMENT : FROM_CALENDAR};
    // The event itself, asked for once the agent has answered for its name.
    owned<event> ev;
    std::string after_words;
    for (int left = request.count; left > 0;) {
        query.count = left < TIMES_MOST ? left : TIMES_MOST;
        clock_moment moments[TIMES_MOST];
        time_clock clock;
        const int got = agent_next(query, moments, &clock);
        if (got <= 0) return CLI_FAILED;
        if (left == request.count && (ev = agent_get(request.name)) != nullptr)
            after_words = flow_after_words(ev.get());
        for (int i = 0; i < got; ++i) print_moment(moments[i], after_words);
        if (moments[got - 1].moment == TIME_NEVER || got < query.count) break;
        left -= got;
        query.from = moments[got - 1].moment;
        query.from_kind = FROM_MOMENT;
    }
    if (ev != nullptr) {
        print_zone(ev.get(), "agent's");
        // The times are those of its pattern; a disabled event runs at none.
        if (ev->disabled)
            cli_error("\"%s\" is disabled: it runs at none of these times until it is enabled",
                      event_name_of(ev.get()));
    }
    return CLI_OK;
}

}  // namespace

int cli_next(const cli_command* self, int argc, char** argv) {
    next_request request;
    if (int status = read_command_line(self, argc, argv, &request); status >= 0) return status;
    if (!request.file) {
        const int status = print_agent_run_times(request);
        if (status == CLI_OK && times_as_json) cli_print_json(json_times);
        return status;
    }
    if (request.from_text != nullptr)
        cli_read_time(request.from_text, &request.from, &request.from_moment, [&] {
            const time_value now = svc_time_now();
            return now + clock_east(now, request.clock);
        });
    time_value from = request.from;
    if (!request.from_moment && !moment_on_clock(request.from, request.clock, &from)) {
        return cli_usage_error(self, "TIME \"%s\" is not on the local clock: a change of clock skips it",
                               request.from_text);
    }
    if (request.from_text != nullptr) from -= FROM_OWN_MINUTE;
    cli_input input;
    const event* ev = cli_read_one_event(request.file, &input);
    if (ev == nullptr) return CLI_FAILED;
    print_run_times(ev, from, request.count, request.clock);
    print_zone(ev, request.clock == CLOCK_LOCAL ? "local" : "standard");
    if (times_as_json) cli_print_json(json_times);
    return CLI_OK;
}
