// Which runs become notifications and what they say, and the notifications
// themselves: one run's output is fetched first, so that its last lines go
// into the body; several runs that end within a moment go out as one.
#include "ua/notifier.h"

#include <cstring>

#include "common/alloc.h"
#include "common/conditions.h"
#include "common/nocase.h"
#include "ua/agent_jobs.h"
#include "ua/agent_link.h"
#include "ua/history_window.h"
#include "ua/run_times.h"

namespace {

// True while the event has another run ahead or under way: running, queued, or named among the
// planned retries. Names are compared without regard to case here, whereas the seen_runs map finds
// them by exact spelling.
bool tried_again(const event_status& st, const std::vector<planned_retry>& retries) {
    if (st.running || st.queued) return true;
    for (const planned_retry& r : retries)
        if (compare_nocase(r.name, st.name) == 0) return true;
    return false;
}

}  // namespace

// Builds a fresh map from this status alone and swaps it in at the end, so an event missing from
// `statuses` is forgotten. With `first` true the map is still filled, which makes the first status
// the baseline for the next one.
std::vector<told_run> notify_new_runs(seen_runs& seen, const std::vector<event_status>& statuses,
                                      const std::vector<planned_retry>& retries,
                                      notify_choice (*choice_of)(const char* name), bool first) {
    std::vector<told_run> told;
    seen_runs now;
    for (const event_status& st : statuses) {
        // An event whose run is still going keeps its old id, or stays absent if it had none. Its
        // run then counts as new once it ends, even when it was already under way at the first
        // status.
        if (!st.has_last || !st.last.ended) {
            auto it = seen.find(st.name);
            if (it != seen.end()) now[st.name] = it->second;  // a run that has not ended yet is not seen
            continue;
        }
        // The id is recorded before deciding whether to tell. A failure held back because of a
        // retry is therefore not reconsidered here; the retry is judged as a run of its own, with
        // its own id.
        now[st.name] = st.last.id;
        auto it = seen.find(st.name);
        if (first || (it != seen.end() && it->second == st.last.id)) continue;
        notify_choice choice = choice_of(st.name);
        const bool failed = run_failed(st.last);
        // A run started by hand is told of its failure at once, whatever tries are planned, as is
        // an event set to NOTIFY_EACH_TRY.
        if (failed && choice != NOTIFY_EACH_TRY && !st.last.manual && tried_again(st, retries)) continue;
        if (choice == NOTIFY_ALWAYS || (choice != NOTIFY_NEVER && failed)) told.push_back({st.name, st.last});
    }
    seen = std::move(now);
    return told;
}

namespace {

bool all_failed(const std::vector<told_run>& runs) {
    for (const told_run& r : runs)
        if (!run_failed(r.run)) return false;
    return true;
}

// The last `count` lines of the output, without the final line feed.
std::string last_lines(const std::string& output, int count) {
    std::vector<std::string> lines;
    size_t from = 0;
    // A line feed ends a line rather than starting one, so "a\nb\n" gives two lines, not three.
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(from, end - from));
        from = end + 1;
    }
    std::string text;
    // The sizes are unsigned, so the comparison comes before the subtraction: 6 lines with a count
    // of 4 start at index 2, while 3 lines start at 0 instead of wrapping round.
    for (size_t i = lines.size() > size_t(count) ? lines.size() - size_t(count) : 0; i < lines.size(); ++i)
        text += (text.empty() ? "" : "\n") + lines[i];
    return text;
}

}  // namespace

std::string notify_title(const std::vector<told_run>& runs) {
    if (runs.size() == 1) return runs.front().name;
    return std::to_string(runs.size()) + (all_failed(runs) ? " runs failed" : " runs ended");
}

// `output` matters only for a single run; a group lists names and results.
std::string notify_body(const std::vector<told_run>& runs, const std::string& output) {
    if (runs.size() == 1) {
        const run_words words = words_of_run(runs.front().run);
        std::string body = words.tries.empty() ? words.result : words.result + ", " + words.tries;
        std::string lines = last_lines(output, NOTIFY_OUTPUT_LINES);
        return lines.empty() ? body : body + "\n" + lines;
    }
    std::string body;
    for (const told_run& r : runs)
        body += (body.empty() ? "" : "\n") + r.name + ": " + words_of_run(r.run).result;
    return body;
}

// ---- In the program --------------------------------------------------------------
namespace {

// The order matters: notifier_action receives the index into these arrays, and index 0 is also
// what a click on the notification itself invokes.
const char* const single_actions[] = {"Show output", "Run again"};
const char* const group_actions[] = {"Open"};

struct notifier_state {
    bool running = false;
    bool first = true;
    window_handle client = HWND_NONE;
    const event* (*lookup)(const char* name) = nullptr;
    seen_runs seen;
    std::vector<told_run> gathered;      // told, not yet sent
    std::vector<event_status> statuses;  // the last status, and the tries planned then
    std::vector<planned_retry> retries;
    std::map<uint32_t, std::vector<told_run>> shown;  // by notification id
};

// One state for the whole program, without a lock: the win_ services it is used with belong to the
// window thread, so these functions do too.
notifier_state notifier;

// The event's Notify row; failures when the event is not listed.
notify_choice choice_of(const char* name) {
    const event* ev = notifier.lookup ? notifier.lookup(name) : nullptr;
    return ev ? event_world_of(ev).notify : NOTIFY_FAILURE;
}

void send(const std::vector<told_run>& runs, const std::string& output) {
    std::string title = notify_title(runs), body = notify_body(runs, output);
    bool single = runs.size() == 1;
    uint32_t id = win_notify(notifier.client, title.c_str(), body.c_str(),
                             single ? single_actions : group_actions, single ? 2 : 1);
    // Id 0 means nothing was shown, so no action can come back for it.
    if (id != 0) notifier.shown[id] = runs;
}

}  // namespace

bool notifier_start(window_handle client, const event* (*lookup)(const char* name)) {
    // A full reset also sets `first` again, so runs that ended before this start are not told.
    notifier = notifier_state{};
    notifier.client = client;
    notifier.lookup = lookup;
    notifier.running = win_notify_available();
    if (!notifier.running)
        link_standing_notice("No notification service on the session bus: failed runs are not told.");
    return notifier.running;
}

void notifier_stop() {
    // The timer must stop before the reset below, which wipes the client handle it is stopped by.
    if (notifier.client != HWND_NONE) win_stop_timer(notifier.client, NOTIFY_TIMER);
    notifier = notifier_state{};
}

void notifier_statuses(const std::vector<event_status>& statuses, const std::vector<planned_retry>& retries) {
    if (!notifier.running) return;
    // Kept even when nothing is new, because tried_again_now checks gathered runs against the
    // latest status when the timer fires.
    notifier.statuses = statuses;
    notifier.retries = retries;
    std::vector<told_run> told = notify_new_runs(notifier.seen, statuses, retries, choice_of, notifier.first);
    notifier.first = false;
    if (told.empty()) return;
    // Only the first gathered run starts the timer, since starting it again would restart the
    // wait. Runs gathered at 0 ms and 700 ms both go out at about 1000 ms.
    if (notifier.gathered.empty()) win_start_timer(notifier.client, NOTIFY_TIMER, NOTIFY_GATHER_MS);
    notifier.gathered.insert(notifier.gathered.end(), told.begin(), told.end());
}

namespace {

// A failed run gathered before its try was planned (the run ended between
// the status and the question for the tries) waits for its last try too.
bool tried_again_now(const told_run& r) {
    if (!run_failed(r.run) || r.run.manual || choice_of(r.name.c_str()) == NOTIFY_EACH_TRY) return false;
    // An event no longer in the status has no try to wait for, so its failure is told.
    for (const event_status& st : notifier.statuses)
        if (compare_nocase(st.name, r.name.c_str()) == 0) return tried_again(st, notifier.retries);
    return false;
}

}  // namespace

void notifier_timer() {
    // The timer repeats, so it is stopped here to fire once per gathering.
    win_stop_timer(notifier.client, NOTIFY_TIMER);
    std::vector<told_run> told = std::move(notifier.gathered);
    // A moved-from vector has no guaranteed content; notifier_statuses needs it empty to start the
    // timer for the next group.
    notifier.gathered.clear();
    std::erase_if(told, tried_again_now);
    if (!notifier.running || told.empty()) return;
    if (told.size() != 1) {
        send(told, "");
        return;
    }
    // A single run goes out only when its output job comes back through notifier_job_done, so the
    // job carries the run along.
    agent_job* job = job_new(JOB_OUTPUT, notifier.client);
    job->name = told.front().name;
    job->run_id = told.front().run.id;
    job->for_notification = true;
    job->runs = {told.front().run};
    link_submit(job);
}

// Returns true for the notifier's own job even if the notifier was stopped meanwhile and nothing
// is sent.
bool notifier_job_done(agent_job* job) {
    if (!job->for_notification) return false;
    job->notes.clear();  // an output that is gone: the notification goes out without it
    if (notifier.running && !job->runs.empty()) send({{job->name, job->runs.front()}}, job->output);
    return true;
}

void notifier_action(msg_param first, msg_param second) {
    auto it = notifier.shown.find(uint32_t(first));
    if (it == notifier.shown.end()) return;
    // A copy, so the calls below do not depend on the map entry staying in place.
    std::vector<told_run> runs = it->second;
    // A group's only action opens the main window. For a single run, index 0 opens it before the
    // history window, while "Run again" submits its job without opening anything.
    if (runs.size() > 1 || second == 0) link_open_main();
    if (runs.size() > 1) return;
    if (second == 0) {
        ua_history_at(notifier.client, runs.front().name.c_str(), runs.front().run.id);
    } else {
        agent_job* job = job_new(JOB_RUN_NOW, notifier.client);
        job->name = runs.front().name;
        link_submit(job);
    }
}
