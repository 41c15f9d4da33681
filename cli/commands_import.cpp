// `import`: a crontab brought over as events, one per job line (two where
// cron's "either day" rule needs them), each running its command through
// /bin/sh -c (or the crontab's SHELL) as cron does. Lines that cannot come
// over are named and, unless --force, stop the import before anything is
// added; a job the agent has already (same schedule and action) is not
// added again, so a second import adds nothing.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/crontab.h"
#include "client/agent_client.h"
#include "client/agent_pages.h"
#include "common/alloc.h"
#include "common/os2svc.h"
#include "database/database.h"
#include "event/flow_rows.h"
#include "protocol/message.h"

namespace {

enum { OPTION_DRY_RUN, OPTION_FORCE, OPTION_TOTAL };
const cli_option import_options[OPTION_TOTAL] = {{"--dry-run", 0, true}, {"--force", 0, true}};

struct imported {
    int line;
    owned<event> ev;
};

// An event of the agent: its name and what job_lines gives of it.
struct agent_job {
    std::string name;
    std::string lines;
};

struct import_state {
    std::vector<imported> events;
    std::set<std::string> taken;      // names in lower case: the agent's and those given here
    std::vector<agent_job> existing;  // the agent's events
    crontab_context context;          // the settings so far, for the jobs after them
    int left_out = 0;
    int already_there = 0;
};

std::string folded(const std::string& name) {
    std::string text = name;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The lines of an event's block that say when it runs and what: its sets,
// its zone, its At and Random-delay rows, and its action.
std::string job_lines(const event* ev) {
    static const char* const keywords[] = {
        "Action-spec:", "Year:", "Month:", "Day-of:", "Hour:", "Min:", "Zone:", "Random-delay:", "At:"};
    const std::string block = db_event_block(ev).get();
    std::string lines;
    for (std::size_t at = 0; at < block.size();) {
        const std::size_t end = block.find('\n', at);
        const std::string line = block.substr(at, end - at);
        for (const char* keyword : keywords)
            if (line.rfind(keyword, 0) == 0) lines += line + "\n";
        at = end == std::string::npos ? block.size() : end + 1;
    }
    return lines;
}

void take_agent_event(owned<event> ev, void* context) {
    auto* state = static_cast<import_state*>(context);
    state->existing.push_back({event_name_of(ev.get()), job_lines(ev.get())});
    state->taken.insert(folded(event_name_of(ev.get())));
}

// The command's first word's base name, made unique as "name (2)".
std::string unique_name(const std::string& base, import_state* state) {
    std::string name = base;
    for (int n = 2; state->taken.count(folded(name)) != 0; ++n) name = base + " (" + std::to_string(n) + ")";
    state->taken.insert(folded(name));
    return name;
}

// /bin/sh -c "COMMAND" (or the crontab's SHELL), quoted as an action
// string is split.
std::string shell_action(const std::string& shell, const std::string& command) {
    std::string action = shell + " -c \"";
    for (char c : command) {
        if (c == '\\' || c == '"') action += '\\';
        action += c;
    }
    return action + "\"";
}

owned<event> make_event(const std::string& name, const std::string& action, const crontab_schedule& s,
                        const crontab_context& context) {
    event_reset();
    event_name(name.c_str());
    event_action(action.c_str());
    for (const std::string& setting : context.environment) event_environment(setting.c_str());
    if (!context.zone.empty()) event_zone(context.zone.c_str());
    if (s.at_start) event_flow_row(EXTRA_AT, "start");
    if (!context.random_delay.empty()) event_flow_row(EXTRA_RANDOM_DELAY, context.random_delay.c_str());
    event_set_minutes(uint32_t(s.minutes), uint32_t(s.minutes >> 32));
    event_set_hours(s.hours);
    event_set_months(s.months);
    if (s.weekdays != 0)
        event_set_days(DAY_OF_WEEK, s.weekdays);
    else
        event_set_days(DAY_OF_MONTH, s.month_days);
    event_set_days_from_end(s.from_end);
    event_set_nth_weekdays(s.nth);
    return event_make();
}

// A setting line: what it gives the jobs after it, or its notice.
void take_setting(int number, const crontab_line& line, import_state* state) {
    crontab_context changed = state->context;
    std::string said;
    if (!crontab_apply_setting(line.setting, line.value, &changed, &said)) {
        cli_error("line %d: %s; left out", number, said.c_str());
        ++state->left_out;
        return;
    }
    const std::vector<std::string>& rows = changed.environment;
    if (rows.size() > std::size_t(EXTRA_ROWS_MOST) ||
        (!rows.empty() && rows.size() > state->context.environment.size() &&
         rows.back().size() > std::size_t(EVENT_TEXT_MOST))) {
        cli_error("line %d: %s=%s: too many or too long for an environment row; left out", number,
                  line.setting.c_str(), line.value.c_str());
        ++state->left_out;
        return;
    }
    state->context = changed;
    cli_error("line %d: %s", number, said.c_str());
}

// The agent's event with the same schedule and action, or null.
const agent_job* same_job_as(const event* made, const import_state& state) {
    const std::string wanted = job_lines(made);
    for (const agent_job& job : state.existing)
        if (job.lines == wanted) return &job;
    return nullptr;
}

// A byte the action would not keep as it stands: a NUL ends the text there,
// and a control character (but the tab) is no part of a command anyone
// typed. "" for a line without one.
std::string raw_byte_refusal(const std::string& text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == 0) return "a NUL byte, which would cut the command there";
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            char text_of_byte[48];
            std::snprintf(text_of_byte, sizeof text_of_byte, "the control character \\x%02X", byte);
            return text_of_byte;
        }
    }
    return "";
}

// The events of one line, or its notice.
void take_line(int number, const std::string& text, import_state* state) {
    const crontab_line line = crontab_read_line(text);
    if (line.kind == CRONTAB_SKIP) return;
    if (const std::string refusal = raw_byte_refusal(line.kind == CRONTAB_SETTING ? text : line.command);
        !refusal.empty() && line.kind != CRONTAB_REFUSED) {
        cli_error("line %d: %s; left out", number, refusal.c_str());
        ++state->left_out;
        return;
    }
    if (line.kind == CRONTAB_SETTING) return take_setting(number, line, state);
    if (line.kind == CRONTAB_REFUSED) {
        cli_error("line %d: %s; left out", number, line.notes[0].c_str());
        ++state->left_out;
        return;
    }
    const std::string action = shell_action(state->context.shell, line.command);
    if (action.size() > std::size_t(EVENT_TEXT_MOST)) {
        cli_error("line %d: the command is too long for an action of %d characters; left out", number,
                  EVENT_TEXT_MOST);
        ++state->left_out;
        return;
    }
    for (const std::string& note : line.notes) cli_error("line %d: %s", number, note.c_str());
    const std::string base = crontab_job_name(line.command);
    for (std::size_t i = 0; i < line.schedules.size(); ++i) {
        const owned<event> probe = make_event(base, action, line.schedules[i], state->context);
        if (const agent_job* there = same_job_as(probe.get(), *state)) {
            cli_error("line %d: already there, as \"%s\" (the same schedule and action); not added", number,
                      there->name.c_str());
            ++state->already_there;
            continue;
        }
        const std::string name = unique_name(i == 0 ? base : base + " (weekday)", state);
        owned<event> ev = make_event(name, action, line.schedules[i], state->context);
        const char* unstorable = db_unstorable(ev.get());
        if (unstorable == nullptr && !request_fits(nullptr, ev.get()))
            unstorable = "too large for one request";
        if (unstorable != nullptr) {
            cli_error("line %d: %s; left out", number, unstorable);
            ++state->left_out;
            continue;
        }
        state->events.push_back({number, std::move(ev)});
    }
}

// The crontab's text: FILE, standard input for "-", or `crontab -l`.
bool read_crontab(const char* path, std::string* text) {
    if (path == nullptr) {
        int status = 0;
        if (int rc = svc_run_reading({"crontab", "-l"}, text, &status)) {
            cli_error("can't run crontab -l: %s", std::strerror(rc));
            return false;
        }
        if (status != 0) {
            cli_error("crontab -l ended with status %d", status);
            return false;
        }
        return true;
    }
    std::FILE* stream = std::strcmp(path, "-") == 0 ? stdin : svc_fopen(path, "r");
    if (stream == nullptr) {
        cli_error("can't open \"%s\": %s", path, std::strerror(errno));
        return false;
    }
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) text->append(chunk, n);
    if (stream != stdin) std::fclose(stream);
    return true;
}

void print_dry_run(const import_state& state) {
    for (std::size_t i = 0; i < state.events.size(); ++i) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "# line %d: ", state.events[i].line);
        std::fputs(i ? DB_BLOCK_SEPARATOR : "", stdout);
        cli_say_back(state.events[i].ev.get(), true, prefix);
        std::fputs(db_event_block_shortest(state.events[i].ev.get()).get(), stdout);
    }
}

bool send(const event* ev) {
    int16_t accepted = 0;
    auto body = [&] { accepted = agent_add(ev); };
    return cli_guard([](void* f) { (*static_cast<decltype(body)*>(f))(); }, &body) && accepted;
}

// The names of the events from `first` on: a few, then how many more.
std::string names_from(const import_state& state, std::size_t first) {
    constexpr std::size_t NAMED_MOST = 5;
    std::string names;
    for (std::size_t i = first; i < state.events.size() && i < first + NAMED_MOST; ++i)
        names += std::string(i > first ? ", " : "") + "\"" + event_name_of(state.events[i].ev.get()) + "\"";
    if (state.events.size() > first + NAMED_MOST)
        names += " and " + std::to_string(state.events.size() - first - NAMED_MOST) + " more";
    return names;
}

// The add of event `failed` was refused, or not answered (the agent ended
// meanwhile, say): then it may or may not have been made.
void report_not_added(const import_state& state, std::size_t failed, bool answered) {
    const char* name = event_name_of(state.events[failed].ev.get());
    const char* events = failed == 1 ? "" : "s";
    if (answered) {
        cli_error("%zu event%s added before \"%s\"; not added: %s", failed, events, name,
                  names_from(state, failed).c_str());
        return;
    }
    const std::string rest = names_from(state, failed + 1);
    cli_error(
        "%zu event%s added before \"%s\", which the agent did not answer: it may or may not be added%s%s",
        failed, events, name, rest.empty() ? "" : "; not added: ", rest.c_str());
}

int add_all(const import_state& state) {
    for (std::size_t i = 0; i < state.events.size(); ++i) {
        if (send(state.events[i].ev.get())) {
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "line %d: ", state.events[i].line);
            cli_say_back(state.events[i].ev.get(), true, prefix);
            continue;
        }
        report_not_added(state, i, agent_answered());
        return CLI_FAILED;
    }
    return CLI_OK;
}

}  // namespace

int cli_import(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, import_options, OPTION_TOTAL, &parsed); status >= 0)
        return status;
    if (parsed.operands.size() > 1) return cli_usage_error(self, "import takes at most one file");
    const bool dry_run = parsed.values[OPTION_DRY_RUN] != nullptr;
    std::string text;
    if (!read_crontab(parsed.operands.empty() ? nullptr : parsed.operands[0], &text)) return CLI_FAILED;
    import_state state;
    // A dry run says what the import would do, names and jobs already there
    // included; without an agent it still shows the events.
    if (!agent_each_event(take_agent_event, &state)) {
        if (!dry_run) return CLI_FAILED;
        cli_error("without the agent, names and jobs already there are not known");
    }
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a line end written as CR LF
        take_line(++number, line, &state);
        start = end + 1;
    }
    cli_error(
        "each command runs as /bin/sh -c \"COMMAND\" (or SHELL -c), as cron runs it (skedo runs a program "
        "without a shell)");
    const bool stopped = state.left_out > 0 && parsed.values[OPTION_FORCE] == nullptr;
    if (dry_run) {
        print_dry_run(state);
        return stopped ? CLI_FAILED : CLI_OK;
    }
    if (stopped) {
        cli_error("%d line%s left out; nothing imported (--force imports the others)", state.left_out,
                  state.left_out == 1 ? "" : "s");
        return CLI_FAILED;
    }
    if (state.events.empty() && state.already_there > 0) {
        cli_error("every job is already there; nothing imported");
        return CLI_OK;
    }
    if (state.events.empty()) {
        cli_error("no job in the crontab; nothing imported");
        return CLI_FAILED;
    }
    return add_all(state);
}
