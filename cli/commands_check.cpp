// `check`: reads input as add reads it, or with --database a whole file as
// the agent reads its database at start-up, and prints every notice the
// reader makes, without starting or asking the agent.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cli/cli.h"
#include "common/alloc.h"
#include "database/database.h"
#include "event/flow_rows.h"

namespace {

enum { OPTION_DATABASE, OPTION_EXPLAIN, OPTION_TOTAL };

const cli_option check_options[OPTION_TOTAL] = {{"--database", 0, true}, {"--explain", 0, true}};

struct checked {
    int events = 0;
    bool explain = false;
    std::map<std::string, std::string> afters;  // by folded name: the event and the one its After row names
};

std::string folded(const char* name) {
    std::string text = name;
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first cycle that the events' After rows make, as flow_cycle words it;
// "" when there is none.
std::string first_cycle(const checked& state) {
    for (const auto& [key, after] : state.afters) {
        const std::string cycle = flow_cycle(key, after, [&](const std::string& name) -> std::string {
            const auto found = state.afters.find(folded(name.c_str()));
            return found != state.afters.end() ? found->second : "";
        });
        if (!cycle.empty()) return cycle;
    }
    return "";
}

// Counts the event and, when asked, says it back (after any notice of its
// lines, which the reader has printed by then).
const char* count_event(owned<event> made, int, void* context) {
    auto* state = static_cast<checked*>(context);
    ++state->events;
    if (made->has_extras) {
        const std::string after = event_flow_of(made.get()).after;
        if (!after.empty()) state->afters[folded(event_name_of(made.get()))] = after;
    }
    cli_say_back(made.get(), state->explain);
    return nullptr;
}

}  // namespace

int cli_check(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, check_options, OPTION_TOTAL, &parsed); status >= 0)
        return status;
    if (parsed.operands.size() > 1) return cli_usage_error(self, "check takes at most one file");
    const bool whole_database = parsed.values[OPTION_DATABASE] != nullptr;
    const int flags = whole_database ? 0 : DB_MAGIC_OPTIONAL;
    const char* path = parsed.operands.empty() ? "-" : parsed.operands[0];
    const bool standard_input = std::strcmp(path, "-") == 0;
    const char* name = standard_input ? "standard input" : path;
    checked state;
    state.explain = cli_explaining(parsed.values[OPTION_EXPLAIN]);
    // The notices are this command's result, so they go to standard output.
    cli_notices_to(stdout);
    int notices = standard_input ? db_read_stream(stdin, name, flags, count_event, &state)
                                 : db_read_file(path, flags, count_event, &state);
    cli_notices_to(nullptr);
    if (const std::string cycle = first_cycle(state); !cycle.empty()) {
        std::printf("%s: After rows would make a cycle: %s.\n", name, cycle.c_str());
        ++notices;
    }
    if (notices > 0) return CLI_FAILED;
    if (state.events == 0 && !whole_database) {
        cli_no_event_error(name);
        return CLI_FAILED;
    }
    return CLI_OK;
}
