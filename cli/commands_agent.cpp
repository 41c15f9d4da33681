// The commands that talk to the agent: list, show, add, modify and delete,
// each through the agent client's requests. Failures have been noted (and so
// printed) by the client; these handlers turn them into exit statuses.
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_json.h"
#include "client/agent_client.h"
#include "client/agent_pages.h"
#include "common/alloc.h"
#include "database/database.h"

namespace {

// Runs `body` guarded: a raised condition (an event too big for a request)
// is printed and gives false.
template <typename F>
bool guarded(F body) {
    return cli_guard([](void* argument) { (*static_cast<F*>(argument))(); }, &body);
}

bool send_add(const event* ev) {
    int16_t accepted = 0;
    return guarded([&] { accepted = agent_add(ev); }) && accepted;
}

bool send_modify(const char* name, const event* ev) {
    int16_t accepted = 0;
    return guarded([&] { accepted = agent_modify(name, ev); }) && accepted;
}

// Quoted names, for the line that says what was done before a failure.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += "\"" + name + "\"";
    }
    return text;
}

// After a refusal that follows some successes: what was done before it.
// (When the first one fails, the refusal alone says all.)
void report_stop(const char* verb, const std::string& failed, const std::vector<std::string>& done) {
    if (!done.empty())
        cli_error("\"%s\" not %s; %s before it: %s", failed.c_str(), verb, verb, quoted_list(done).c_str());
}

}  // namespace

int cli_list(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--json", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 1, &parsed); status >= 0) return status;
    if (!parsed.operands.empty()) return cli_usage_error(self, "list takes no operand");
    const bool as_json = parsed.values[0] != nullptr;
    // The whole list comes before any of it is printed, so that a list the
    // agent ended early is never printed as if it were whole.
    std::vector<std::string> names;
    agent_name_sink gather = [](const char* name, void* list) {
        static_cast<std::vector<std::string>*>(list)->push_back(name);
    };
    if (!agent_each_name(gather, &names)) return CLI_FAILED;
    if (as_json) {
        cli_print_json(cli_json(names));
        return CLI_OK;
    }
    for (const std::string& name : names) std::printf("%s\n", cli_for_terminal(name.c_str()).c_str());
    return CLI_OK;
}

namespace {

struct shown {
    bool explain = false;
    bool as_json = false;
    bool first = true;
    cli_json events = cli_json::array();
};

// One event as show prints it: its block with each set in its shortest
// form, parted from the one before as in the database, or its JSON object.
void show_event(const event* ev, shown* state) {
    if (state->as_json) {
        state->events.push_back(cli_event_json(ev));
        return;
    }
    std::printf("%s%s", state->first ? "" : DB_BLOCK_SEPARATOR,
                cli_for_terminal(db_event_block_shortest(ev).get()).c_str());
    // As comments, so that what show prints still reads back.
    if (state->explain) cli_explain(stdout, ev, "# ");
    state->first = false;
}

void show_fetched(owned<event> ev, void* state) { show_event(ev.get(), static_cast<shown*>(state)); }

}  // namespace

int cli_show(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--explain", 0, true}, {"--json", 0, true}, {"--all", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 3, &parsed); status >= 0) return status;
    const bool all = parsed.values[2] != nullptr;
    if (all && !parsed.operands.empty())
        return cli_usage_error(self, "give either NAME... or --all, not both");
    if (!all && parsed.operands.empty()) return cli_usage_error(self, "show needs an event name or --all");
    shown state;
    state.explain = parsed.values[0] != nullptr;
    state.as_json = parsed.values[1] != nullptr;
    if (all) {
        // Every event in name order, on one connection, printed as it comes.
        if (!agent_each_event(show_fetched, &state)) return CLI_FAILED;
    } else {
        if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
        for (const char* name : parsed.operands) {
            const owned<event> ev{agent_get(name)};
            if (ev == nullptr) return CLI_FAILED;
            show_event(ev.get(), &state);
        }
    }
    if (state.as_json) cli_print_json(state.events);
    return CLI_OK;
}

int cli_add(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--explain", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 1, &parsed); status >= 0) return status;
    if (parsed.operands.size() > 1) return cli_usage_error(self, "add takes at most one file");
    cli_input input;
    if (!cli_read_events(parsed.operands.empty() ? nullptr : parsed.operands[0], &input)) return CLI_FAILED;
    std::vector<std::string> added;
    for (const owned<event>& ev : input.events) {
        if (!send_add(ev.get())) {
            report_stop("added", event_name_of(ev.get()), added);
            return CLI_FAILED;
        }
        added.push_back(event_name_of(ev.get()));
        cli_say_back(ev.get(), cli_explaining(parsed.values[0]));
    }
    return CLI_OK;
}

int cli_modify(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--explain", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 1, &parsed); status >= 0) return status;
    std::size_t count = parsed.operands.size();
    if (count == 0) return cli_usage_error(self, "modify needs the name of the event to replace");
    if (count > 2) return cli_usage_error(self, "modify takes a name and at most one file");
    if (int status = cli_check_names(self, {parsed.operands[0]}); status >= 0) return status;
    cli_input input;
    const event* replacement = cli_read_one_event(count == 2 ? parsed.operands[1] : nullptr, &input);
    if (replacement == nullptr) return CLI_FAILED;
    if (!send_modify(parsed.operands[0], replacement)) return CLI_FAILED;
    cli_say_back(replacement, cli_explaining(parsed.values[0]));
    return CLI_OK;
}

int cli_delete(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, nullptr, 0, &parsed); status >= 0) return status;
    if (parsed.operands.empty()) return cli_usage_error(self, "delete needs an event name");
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    std::vector<std::string> deleted;
    for (const char* name : parsed.operands) {
        if (!agent_del(name)) {
            report_stop("deleted", name, deleted);
            return CLI_FAILED;
        }
        deleted.push_back(name);
    }
    return CLI_OK;
}
