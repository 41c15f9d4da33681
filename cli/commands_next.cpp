// `next`: the coming run times of an event of the agent or of a file,
// computed with the agent's own next-occurrence search.
#include <climits>
#include <cstdlib>

#include "event/next_occurrence.h"
#include "cli/cli.h"
#include "common/os2svc.h"
#include "client/agent_client.h"

namespace {

constexpr int DEFAULT_COUNT = 5;

enum next_option { OPTION_COUNT, OPTION_FROM, OPTION_FILE, OPTION_TOTAL };

const cli_option next_options[OPTION_TOTAL] = {
    {"--count", 'n'},
    {"--from", 0},
    {"--file", 0},
};

// A count of 1 or more, decimal, nothing after it.
bool parse_count(const char* text, int* count) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > INT_MAX) return false;
    *count = int(value);
    return true;
}

// One line per run time, each strictly after the one before, "never" ending
// the list when the pattern has no further minute.
void print_run_times(const event* ev, time_value from, int count) {
    char text[CLI_RUN_TIME_SIZE];
    time_value t = from;
    for (int i = 0; i < count; ++i) {
        t = next_occurrence(ev, t);
        if (t == TIME_NEVER) {
            std::puts("never");
            return;
        }
        cli_format_run_time(text, t);
        std::puts(text);
    }
}

struct next_request {
    int count = DEFAULT_COUNT;
    time_value from = 0;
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
    const char* from = parsed.values[OPTION_FROM];
    request->from = svc_time_now();
    if (from && !cli_parse_time(from, &request->from))
        return cli_usage_error(self, "TIME must be \"YYYY-MM-DD HH:MM[:SS]\" or @SECONDS, not \"%s\"",
                               from);
    request->file = parsed.values[OPTION_FILE];
    std::size_t operands = parsed.operands.size();
    if (request->file && operands > 0)
        return cli_usage_error(self, "give either NAME or --file FILE, not both");
    if (!request->file && operands != 1)
        return cli_usage_error(self, operands == 0 ? "next needs an event name or --file FILE"
                                                   : "next takes one event name");
    if (!request->file) {
        if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
        request->name = parsed.operands[0];
    }
    return -1;
}

}  // namespace

int cli_next(const cli_command* self, int argc, char** argv) {
    next_request request;
    if (int status = read_command_line(self, argc, argv, &request); status >= 0) return status;
    if (request.file) {
        cli_input input;
        const event* ev = cli_read_one_event(request.file, &input);
        if (ev == nullptr) return CLI_FAILED;
        print_run_times(ev, request.from, request.count);
        return CLI_OK;
    }
    event* ev = agent_get(request.name);
    if (ev == nullptr) return CLI_FAILED;
    print_run_times(ev, request.from, request.count);
    std::free(ev);
    return CLI_OK;
}
