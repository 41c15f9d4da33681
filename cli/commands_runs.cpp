// The commands about events' runs: status, history, log, run, enable and
// disable, through the agent client's requests. Text for people, JSON (with
// nlohmann-json) for scripts; failures have been noted, and so printed, by
// the client.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "client/agent_client.h"
#include "client/agent_pages.h"
#include "client/agent_runs.h"
#include "common/alloc.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "event/flow_rows.h"
#include "event/missed_run.h"

namespace {

using json = nlohmann::ordered_json;

// ---- Text and JSON of runs -----------------------------------------------------------

// The agent's clock: times print as the agent counts them, whatever skedo's
// own TZ (set from the agent before a table is printed).
time_clock agent_clock_shown = CLOCK_STANDARD;

// Must succeed before the first stamp() or run_time() call, since both format with
// agent_clock_shown, which is CLOCK_STANDARD until then. Callers end with CLI_FAILED when it
// returns false.
bool take_agent_clock() { return cli_take_agent_clock(&agent_clock_shown); }

std::string stamp(time_value t) {
    char text[CLI_RUN_TIME_SIZE];
    cli_format_stamp(text, t, agent_clock_shown);
    return text;
}

// Used for the coming run in the status table, while stamp() serves the starts of past runs. Both
// read the clock that take_agent_clock() stored.
std::string run_time(time_value t) {
    char text[CLI_RUN_TIME_SIZE];
    cli_format_run_time(text, t, agent_clock_shown);
    return text;
}

json run_json(const run_record& run) {
    json object;
    object["due"] = run.due;
    object["start"] = run.start;
    object["end"] = run.ended ? json(run.end) : json(nullptr);
    object["result"] = run_result_name(run.result);
    object["code"] = run.code == RUN_NO_CODE ? json(nullptr) : json(run.code);
    object["manual"] = run.manual;
    if (run.try_number > 1) {  // a retry only: other runs' objects stay as they were
        object["try"] = run.try_number;
        object["tries"] = std::max(run.tries, run.try_number);
    }
    return object;
}

// Prints the JSON with a final newline.
void print_json(const json& value) { std::printf("%s\n", value.dump(2).c_str()); }

// ---- status ----------------------------------------------------------------------------

struct status_rows {
    std::vector<event_status> events;
    bool history_unavailable = false;
    std::vector<planned_retry> retries;  // the tries planned for failed runs, by name
    std::vector<waiting_entry> waiting;  // the events due that wait, and why
    // Beside `events`: for an event that runs after another's run, the words
    // of when ("after sync fails"), else "".
    std::vector<std::string> after;
};

// The words of each enabled event with no next time that runs after another
// event's run: only those are asked for again.
void find_after_words(status_rows* rows) {
    rows->after.assign(rows->events.size(), "");
    for (std::size_t i = 0; i < rows->events.size(); ++i) {
        const event_status& s = rows->events[i];
        if (!s.enabled || s.next != TIME_NEVER) continue;
        if (const owned<event> ev{agent_get(s.name)}; ev != nullptr)
            rows->after[i] = flow_after_words(ev.get());
    }
}

// Why the event waits instead of starting, or null when it does not.
const char* waiting_reason(const status_rows& rows, const char* name) {
    for (const waiting_entry& w : rows.waiting)
        if (compare_nocase(w.name.c_str(), name) == 0) return w.reason.c_str();
    return nullptr;
}

// The try planned for a failed run of the event, or null.
const planned_retry* retry_of(const char* name, const std::vector<planned_retry>& retries) {
    for (const planned_retry& r : retries)
        if (compare_nocase(r.name, name) == 0) return &r;
    return nullptr;
}

// "retry 1 of 2 at 2027-01-05 01:31": the first of the event's two retries.
std::string retry_text(const planned_retry& r) {
    return "retry " + std::to_string(r.try_number - 1) + " of " + std::to_string(r.tries - 1) + " at " +
           run_time(r.at);
}

// Every event's status in name order; false after a note.
bool all_statuses(status_rows* rows) {
    return agent_all_status_rows(&rows->events, &rows->history_unavailable);
}

// The named events' statuses in name order; false when any was refused (the
// others are still given).
bool named_statuses(const std::vector<char*>& names, status_rows* rows) {
    bool all = true;
    for (const char* name : names) {
        event_status status;
        bool unavailable = false;
        if (!agent_status(name, &status, &unavailable)) {
            // A refused name doesn't stop the loop, so the remaining names are still asked for;
            // the false result reaches the exit status through cli_status().
            all = false;
            continue;
        }
        rows->history_unavailable |= unavailable;
        rows->events.push_back(status);
    }
    // Rows were added in command-line order. The comparison ignores case, and the stable sort
    // keeps names that compare equal in the order they were given.
    std::stable_sort(
        rows->events.begin(), rows->events.end(),
        [](const event_status& a, const event_status& b) { return compare_nocase(a.name, b.name) < 0; });
    return all;
}

std::string next_text(const event_status& s, const std::string& after_words) {
    if (!s.enabled) return "disabled";
    if (s.next != TIME_NEVER) return run_time(s.next);
    return after_words.empty() ? "never" : after_words;
}

std::string last_result_text(const event_status& s) {
    std::string text = s.running ? "running" : s.has_last ? words_of_run(s.last).result : "-";
    if (s.queued) text += ", queued";
    return text;
}

// The runs of `name` that go on now, newest first.
std::vector<running_entry> runs_of(const char* name, const std::vector<running_entry>& running) {
    std::vector<running_entry> runs;
    for (const running_entry& r : running)
        if (compare_nocase(r.name, name) == 0) runs.push_back(r);
    std::sort(runs.begin(), runs.end(),
              [](const running_entry& a, const running_entry& b) { return a.history_id > b.history_id; });
    return runs;
}

std::string running_text(const running_entry& r) { return "running, pid " + std::to_string(r.pid); }

// A line of the table: an event's row, or a program that runs under a name
// no event has now (it was deleted or renamed while it ran).
struct status_line {
    const event_status* status;
    bool listed;
};

bool named_before(const event_status& a, const event_status& b) { return compare_nocase(a.name, b.name) < 0; }

// The rows with every running program: under its event's row, a line for
// each further run of it (its start and process id); with `unlisted`, a row
// for each name that runs without an event. With nothing running, the table
// is the rows alone.
void print_status_table(const status_rows& rows, const std::vector<running_entry>& running, bool unlisted) {
    std::vector<event_status> without_event;
    for (const running_entry& r : running) {
        event_status s{};
        std::memcpy(s.name, r.name, sizeof s.name);
        if (!unlisted || std::binary_search(rows.events.begin(), rows.events.end(), s, named_before) ||
            std::binary_search(without_event.begin(), without_event.end(), s, named_before))
            continue;
        without_event.insert(std::upper_bound(without_event.begin(), without_event.end(), s, named_before),
                             s);
    }
    std::vector<status_line> lines;
    lines.reserve(rows.events.size() + without_event.size());
    for (const event_status& s : rows.events) lines.push_back({&s, true});
    for (const event_status& s : without_event) lines.push_back({&s, false});
    std::inplace_merge(
        lines.begin(), lines.begin() + std::ptrdiff_t(rows.events.size()), lines.end(),
        [](const status_line& a, const status_line& b) { return named_before(*a.status, *b.status); });
    std::size_t width = 4;  // "NAME"
    for (const status_line& line : lines) width = std::max(width, std::strlen(line.status->name));
    const auto row = [w = int(width)](const std::string& name, const std::string& next,
                                      const std::string& last, const std::string& result) {
        std::printf("%-*s  %-20s  %-19s  %s\n", w, name.c_str(), next.c_str(), last.c_str(), result.c_str());
    };
    row("NAME", "NEXT", "LAST", "RESULT");
    for (const status_line& line : lines) {
        const event_status& s = *line.status;
        const std::vector<running_entry> runs = runs_of(s.name, running);
        const std::string name = cli_for_terminal(s.name);
        const std::string next =
            line.listed ? next_text(s, rows.after[std::size_t(&s - rows.events.data())]) : "deleted";
        if (runs.empty()) {
            const char* waits = line.listed ? waiting_reason(rows, s.name) : nullptr;
            row(name, next, s.has_last ? stamp(s.last.start) : "-",
                waits != nullptr ? waits : last_result_text(s));
        } else {
            row(name, next, stamp(runs[0].start), running_text(runs[0]) + (s.queued ? ", queued" : ""));
            for (std::size_t i = 1; i < runs.size(); ++i)
                row("", "", stamp(runs[i].start), running_text(runs[i]));
        }
        if (const planned_retry* r = line.listed ? retry_of(s.name, rows.retries) : nullptr)
            std::printf("%-*s  %s\n", int(width), "", retry_text(*r).c_str());
    }
}

// The runs of the event that go on now (several under /JOBS when a retry or
// a deleted namesake runs beside it), each with its start and process id.
json running_json(const event_status& s, const std::vector<running_entry>& running) {
    json list = json::array();
    for (const running_entry& r : running) {
        if (compare_nocase(r.name, s.name) != 0) continue;
        json object;
        object["id"] = r.history_id;
        object["start"] = r.start;
        object["pid"] = r.pid;
        object["by_hand"] = r.by_hand;
        list.push_back(object);
    }
    return list;
}

json status_json(const event_status& s, const std::vector<running_entry>& running,
                 const std::vector<planned_retry>& retries) {
    json object;
    object["name"] = s.name;
    object["enabled"] = s.enabled;
    object["running"] = s.running;
    object["queued"] = s.queued;
    object["next"] = s.next == TIME_NEVER ? json(nullptr) : json(s.next);
    object["last"] = s.has_last ? run_json(s.last) : json(nullptr);
    if (s.running) object["runs"] = running_json(s, running);
    if (const planned_retry* r = retry_of(s.name, retries))
        object["retry"] = {{"at", r->at}, {"try", r->try_number}, {"tries", r->tries}};
    return object;
}

// What the one event asked for means, below its row, and why its last
// occurrence did not run when it did not.
void explain_one(const char* name, const event_status& st, bool history_unavailable) {
    const owned<event> ev{agent_get_now(name)};
    if (ev == nullptr) return;
    cli_explain(stdout, ev.get());
    const std::string why =
        history_unavailable ? "" : why_not_run_text(ev.get(), st, svc_time_now(), agent_clock_shown);
    if (!why.empty()) std::printf("%s\n", why.c_str());
}

// ---- history ----------------------------------------------------------------------------

// Up to `count` of the event's runs, newest first, page after page. False
// after a note; *unavailable when the agent has no history to give.
bool newest_runs(const char* name, int count, std::vector<run_record>* runs, bool* unavailable) {
    // 0 stands for no upper limit, so the first request begins at the newest run.
    int64_t before = 0;
    *unavailable = false;
    for (bool more = true; more && int(runs->size()) < count;) {
        run_record page[HISTORY_PAGE_MAX];
        // The last page asks only for what is missing, so the list never exceeds `count`. If a
        // page held 50, a count of 120 would be asked for as 50, 50 and 20.
        const int want = std::min(HISTORY_PAGE_MAX, count - int(runs->size()));
        const int got = agent_history(name, before, want, page, &more, unavailable);
        if (got < 0) return false;
        // This is a true return although nothing more was read, so callers must test *unavailable
        // separately before trusting the list.
        if (*unavailable) return true;
        runs->insert(runs->end(), page, page + got);
        if (got == 0) break;
        // Pages come newest first, so the last entry is the oldest so far and the next page
        // continues below its id.
        before = page[got - 1].id;
    }
    return true;
}

void report_unavailable() { cli_error("run history unavailable: the agent cannot read it (see its log)"); }

// A positive count, or -1 after the usage message.
int read_count(const cli_command* self, const char* text, int fallback) {
    // An option that was not given gets the fallback unchecked.
    if (text == nullptr) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text after the digits is refused, so "12x" fails at the "x". The upper limit also keeps the
    // value within int for the conversion below.
    if (*text == '\0' || *end != '\0' || value < 1 || value > 1000000) {
        cli_usage_error(self, "count must be a whole number from 1 on: \"%s\"", text);
        return -1;
    }
    return int(value);
}

// Checks for exactly one event name. -1 when there is one, else the status.
int one_name(const cli_command* self, const cli_parsed& parsed) {
    // Returns the usage error's status, which callers pass on as their own because it is not
    // negative.
    if (parsed.operands.size() != 1)
        return cli_usage_error(self, "%s needs exactly one event name", self->name);
    return cli_check_names(self, parsed.operands);
}

// ---- run --wait -------------------------------------------------------------------------

// The history could not record the run asked for (a full disk, say): -1
// after saying so.
int report_run_unrecorded(const char* name) {
    cli_error(
        "the run history could not record the run of \"%s\", so how it ends is not known "
        "(see the agent's log)",
        name);
    return -1;
}

// The id of the event's newest run, 0 when it has none; -1 after a note.
int64_t newest_id(const char* name) {
    std::vector<run_record> runs;
    bool unavailable = false;
    if (!newest_runs(name, 1, &runs, &unavailable)) return -1;
    // Unreadable history must not pass for an empty one: an answer of 0 would let wait_for_run()
    // accept an older manual run as the new one.
    if (unavailable) {
        report_unavailable();
        return -1;
    }
    return runs.empty() ? 0 : runs[0].id;
}

// The run record of history id `id` of the event, into *run: 1, 0 when the
// history does not hold it, -1 after a note.
int run_by_id(const char* name, int64_t id, run_record* run) {
    run_record page[1];
    bool more = false;
    bool unavailable = false;
    const int got = agent_history(name, id + 1, 1, page, &more, &unavailable);
    if (got < 0) return -1;
    if (unavailable) return report_run_unrecorded(name);
    if (got == 0 || page[0].id != id) return 0;
    *run = page[0];
    return 1;
}

// The history id of the first run by hand of the event after id `after`, as
// the running programs (RQ_RUNNING) or the history show it; 0 while none has
// started, -1 after a note. Run now refuses a second run by hand while one
// waits or runs, so the first after the one asked for is that run.
int64_t first_run_by_hand_after(const char* name, int64_t after) {
    int64_t first = 0;
    std::vector<running_entry> running;
    if (!agent_running(&running)) return -1;
    for (const running_entry& r : running)
        if (r.by_hand && r.history_id > after && compare_nocase(r.name, name) == 0 &&
            (first == 0 || r.history_id < first))
            first = r.history_id;
    if (first != 0) return first;
    std::vector<run_record> runs;
    bool unavailable = false;
    if (!newest_runs(name, HISTORY_PAGE_MAX, &runs, &unavailable)) return -1;
    if (unavailable) return report_run_unrecorded(name);
    for (const run_record& run : runs)
        if (run.id > after && run.manual && (first == 0 || run.id < first)) first = run.id;
    return first;
}

// Waits until the run by hand asked for after history id `after` has ended:
// finds its id, then follows that one run, never another of the same name.
// Between looks it waits on the agent's long poll until a run starts, ends or
// is skipped; the counters are taken before each look, so that nothing that
// happens during it is missed. False after a note, also when the history can
// no longer tell (the agent could not record the run: a full disk).
bool wait_for_run(const char* name, int64_t after, run_record* ended) {
    change_counters seen{0, 0};  // zero: the first wait answers at once
    int64_t id = 0;
    for (;;) {
        if (!agent_wait_change(&seen, seen.events == 0 && seen.runs == 0 ? 0 : WAIT_CHANGE_MOST_MS))
            return false;
        if (id == 0) {
            id = first_run_by_hand_after(name, after);
            if (id < 0) return false;
        }
        if (id > 0) {
            const int found = run_by_id(name, id, ended);
            if (found < 0) return false;
            if (found == 1 && ended->result != RUN_RUNNING) return true;
        }
    }
}

// ---- enable, disable -----------------------------------------------------------------------

int each_name(const cli_command* self, int argc, char** argv, int16_t (*request)(const char*)) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, nullptr, 0, &parsed); status >= 0) return status;
    if (parsed.operands.empty()) return cli_usage_error(self, "%s needs an event name", self->name);
    // All names are checked before the first request, so a name that is too long changes nothing.
    // A request that fails later ends the command, but the names before it keep their new state.
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    for (const char* name : parsed.operands)
        if (!request(name)) return CLI_FAILED;
    return CLI_OK;
}

}  // namespace

// The exit status that stands for how a run ended, as a shell gives it.
int exit_status_of_run(const run_record& run) {
    // A positive code of a run that ended in another way is added to 128, so signal 9 gives 137.
    // Without such a code the status is CLI_FAILED.
    switch (run.result) {
        case RUN_OK: return 0;
        case RUN_STATUS: return run.code;
        case RUN_FAILED: return 127;
        default: return run.code != RUN_NO_CODE && run.code > 0 ? 128 + run.code : CLI_FAILED;
    }
}

int cli_status(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--json", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 1, &parsed); status >= 0) return status;
    if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
    status_rows rows;
    bool complete = parsed.operands.empty() ? all_statuses(&rows) : named_statuses(parsed.operands, &rows);
    if (parsed.operands.empty() && !complete) return CLI_FAILED;
    if (rows.history_unavailable) report_unavailable();
    if (!agent_retries(&rows.retries) || !agent_waiting(&rows.waiting)) return CLI_FAILED;
    if (parsed.values[0] != nullptr) {
        std::vector<running_entry> running;
        if (!agent_running(&running)) return CLI_FAILED;
        json list = json::array();
        for (const event_status& s : rows.events) {
            list.push_back(status_json(s, running, rows.retries));
            if (const char* waits = waiting_reason(rows, s.name)) list.back()["waiting"] = waits;
        }
        print_json(list);
    } else {
        std::vector<running_entry> running;
        if (!take_agent_clock() || !agent_running(&running)) return CLI_FAILED;
        find_after_words(&rows);
        print_status_table(rows, running, parsed.operands.empty());
        if (parsed.operands.size() == 1 && complete)
            explain_one(parsed.operands[0], rows.events.front(), rows.history_unavailable);
    }
    return complete ? CLI_OK : CLI_FAILED;
}

int cli_history(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--count", 'n'}, {"--json", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 2, &parsed); status >= 0) return status;
    if (int status = one_name(self, parsed); status >= 0) return status;
    const int count = read_count(self, parsed.values[0], 10);
    if (count < 0) return CLI_USAGE;
    std::vector<run_record> runs;
    bool unavailable = false;
    if (!newest_runs(parsed.operands[0], count, &runs, &unavailable)) return CLI_FAILED;
    if (unavailable) {
        report_unavailable();
        return CLI_FAILED;
    }
    if (parsed.values[1] != nullptr) {
        json list = json::array();
        for (const run_record& run : runs) list.push_back(run_json(run));
        print_json(list);
        return CLI_OK;
    }
    if (!take_agent_clock()) return CLI_FAILED;
    for (const run_record& run : runs) {
        const run_words words = words_of_run(run);
        std::printf("%s  %-7s  %s%s%s%s%s\n", stamp(run.start).c_str(), words.duration.c_str(),
                    words.result.c_str(), *words.by_hand ? "  " : "", words.by_hand,
                    words.tries.empty() ? "" : "  ", words.tries.c_str());
    }
    return CLI_OK;
}

int cli_log(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--run", 0}, {"--follow", 'f', true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 2, &parsed); status >= 0) return status;
    if (parsed.values[1] != nullptr) {
        if (parsed.values[0] != nullptr) return cli_usage_error(self, "--follow takes no --run");
        if (parsed.operands.size() > 1)
            return cli_usage_error(self, "log --follow takes at most one event name");
        if (int status = cli_check_names(self, parsed.operands); status >= 0) return status;
        return cli_log_follow(parsed.operands.empty() ? nullptr : parsed.operands[0]);
    }
    if (int status = one_name(self, parsed); status >= 0) return status;
    const int k = read_count(self, parsed.values[0], 1);
    if (k < 0) return CLI_USAGE;
    const char* name = parsed.operands[0];
    std::vector<run_record> runs;
    bool unavailable = false;
    if (!newest_runs(name, k, &runs, &unavailable)) return CLI_FAILED;
    if (unavailable) {
        report_unavailable();
        return CLI_FAILED;
    }
    if (int(runs.size()) < k) {
        cli_error("\"%s\" has %d run%s in its history, not %d", name, int(runs.size()),
                  runs.size() == 1 ? "" : "s", k);
        return CLI_FAILED;
    }
    const int64_t run = runs[std::size_t(k - 1)].id;
    unsigned char chunk[OUTPUT_CHUNK_MAX];
    int64_t offset = 0, total = 0;
    for (bool running = false;;) {
        const int size = agent_output(name, run, offset, chunk, &total, &running);
        if (size < 0) return CLI_FAILED;
        if (size == 0) break;
        std::fwrite(chunk, 1, std::size_t(size), stdout);
        offset += size;
    }
    // A run that could not start has the reason as its output, and fails.
    return runs[std::size_t(k - 1)].result == RUN_FAILED ? CLI_FAILED : CLI_OK;
}

int cli_run_now(const cli_command* self, int argc, char** argv) {
    const cli_option options[] = {{"--wait", 0, true}};
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, options, 1, &parsed); status >= 0) return status;
    if (int status = one_name(self, parsed); status >= 0) return status;
    const char* name = parsed.operands[0];
    const bool wait = parsed.values[0] != nullptr;
    const int64_t before = wait ? newest_id(name) : 0;
    if (before < 0 || !agent_run_now(name)) return CLI_FAILED;
    if (!wait) return CLI_OK;
    run_record ended;
    if (!wait_for_run(name, before, &ended)) return CLI_FAILED;
    if (ended.result == RUN_INTERRUPTED || ended.result == RUN_SKIPPED)
        cli_error("the run of \"%s\" did not end normally: %s", name, words_of_run(ended).result.c_str());
    return exit_status_of_run(ended);
}

// Enable and disable differ only in the request handed to each_name(), which does the parsing, the
// checks and the loop.
int cli_enable(const cli_command* self, int argc, char** argv) {
    return each_name(self, argc, argv, agent_enable);
}

int cli_disable(const cli_command* self, int argc, char** argv) {
    return each_name(self, argc, argv, agent_disable);
}
