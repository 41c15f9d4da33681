// The main window: dialog 1, whose client runs MAIN_WINPROC, its commands
// (New List, Create, Modify, Delete, and for the selected event Run Now,
// Enable/Disable, History), the panel of the selected event, the status line,
// and the handler that turns every noted condition into a warning box owned
// by the window in front. Every request goes to the agent as a job off the
// window thread; its answer comes back as WM_AGENT_DONE.
#include "ua/main_window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "event/flow_rows.h"
#include "event/missed_run.h"
#include "event/schedule_words.h"
#include "ua/agent_jobs.h"
#include "ua/agent_link.h"
#include "ua/autostart.h"
#include "ua/dialogs.h"
#include "ua/event_dialog.h"
#include "ua/help.h"
#include "ua/history_window.h"
#include "ua/notifier.h"
#include "ua/run_times.h"
#include "ua/tray.h"

condition_list* ua_conditions = nullptr;
window_handle main_window = HWND_NONE;
window_handle event_listbox = HWND_NONE;

namespace {

constexpr int NAME_SIZE = EVENT_TEXT_SIZE;  // a list item is read as at most 99 characters

// The list and the panel follow the agent through a long poll (the watch):
// a change of its events lists them again, a run's start or end asks for the
// status. A watch that fails (no agent) is tried again after a pause.
constexpr uint16_t TIMER_WATCH = 1;
constexpr long WATCH_AGAIN_MS = 1000;
constexpr int64_t WATCH_TOO_SOON_MS = 500;  // an unchanged answer sooner than this waits for the timer
constexpr uint16_t TIMER_WAITING = 2;       // a request has waited long enough to say so
constexpr long WAITING_MS = 300;

std::vector<owned<event>> listed_events;  // the events of the last list, for the panel
std::vector<event_status> statuses;       // the agent's last answer to a status request
bool status_known = false;                // statuses holds an answer
bool history_unavailable = false;         // ... in which the agent could not read its history
bool status_asked = false;                // a status request is in flight
bool status_again = false;                // ... and another is wanted after it
std::vector<running_entry> running_now;   // every program the agent runs now, as the status came
std::vector<planned_retry> planned;       // the tries the agent has planned for failed runs, by name
std::vector<waiting_entry> waiting;  // the events due that wait, and why ("waiting for AC power since 09:00")
bool running_known = false;          // ... the agent told them
time_clock agent_clock = CLOCK_STANDARD;  // the clock the agent counts on, as its status says
bool waiting_said = false;                // the status line says what a request waits for
bool waiting_timer_on = false;            // TIMER_WAITING runs
bool tray_mode = false;                   // skedoua --tray: the window opens from the tray and hides on close
bool tray_shown = false;                  // ... and the desktop has a tray
change_counters watched = {0, 0};         // the agent's counters as the last watch gave them
bool watch_asked = false;                 // a watch is in flight
bool watch_failed = false;                // the last watch got no answer: the agent is away
bool watch_answered = false;              // a watch was answered since the program started
int64_t watch_sent_ms = 0;
bool list_pending = false;  // the events changed while a dialog of ours was open
int lists_in_flight = 0;    // list jobs on their way
bool list_again = false;    // the events changed while a list was on its way

window_handle client_window() { return win_window_from_id(main_window, FID_CLIENT); }

// Shows the main window (hidden in the tray) in front.
void open_main() {
    if (main_window == HWND_NONE) return;
    win_show_window(main_window, true);
    win_set_focus(HWND_DESKTOP, client_window());
}

struct command_entry {
    int16_t id;
    void (*run)(window_handle client);
};

void run_create(window_handle client) { ua_create(client); }
void run_modify(window_handle) { ua_modify(); }
void run_delete(window_handle) { ua_delete(); }
void run_list(window_handle) { ua_list(); }
void run_now(window_handle) { ua_run_now(); }
void run_enable(window_handle) { ua_enable_or_disable(); }
void run_history(window_handle client) { ua_show_history(client); }
void run_undo(window_handle) { ua_undo(); }
void run_autostart(window_handle) { ua_autostart_choice(); }
void run_open(window_handle) { open_main(); }
void run_quit(window_handle) { win_post_msg(HWND_NONE, WM_QUIT, 0, 0); }

void run_manuals(window_handle) {
    char folder[512];
    win_query_program_folder(sizeof folder - 1, folder);
    win_message_box(owner_window, owner_window, help_manuals_text(folder).c_str(), "Manual pages", 0,
                    MB_OK | MB_ICONASTERISK);
}

void run_about(window_handle) {
    win_message_box(owner_window, owner_window, help_about_text().c_str(), "About skedoua", 0,
                    MB_OK | MB_ICONASTERISK);
}

const command_entry main_commands[] = {
    {MAIN_CREATE, run_create},   {MAIN_MODIFY, run_modify}, {MAIN_DELETE, run_delete},
    {MAIN_NEW_LIST, run_list},   {MAIN_RUN_NOW, run_now},   {MAIN_ENABLE, run_enable},
    {MAIN_HISTORY, run_history}, {MAIN_UNDO, run_undo},     {MAIN_AUTOSTART, run_autostart},
    {TRAY_OPEN, run_open},       {TRAY_QUIT, run_quit},     {MAIN_QUIT, run_quit},
    {MAIN_MANUALS, run_manuals}, {MAIN_ABOUT, run_about},
};

owned<event> undo_event;  // the event deleted last, as it was

void run_event_dialog(window_handle owner) {
    link_run_dialog(owner, EVENT_WINPROC, DLG_EVENT);
    event_dialog = HWND_NONE;
}

// Reads the selected name into `name` (NAME_SIZE bytes); false when nothing
// is selected.
bool query_selected_name(char* name) {
    msg_result item = win_send_msg(event_listbox, LM_QUERYSELECTION, mp_from_shorts(LIT_FIRST, 0), 0);
    if (item == LIT_NONE) return false;
    win_send_msg(event_listbox, LM_QUERYITEMTEXT, mp_from_shorts(int16_t(item), NAME_SIZE - 1),
                 mp_from_pointer(name));
    return true;
}

// As query_selected_name, with the note "No event selected." when there is none.
bool selected_name(char* name) {
    if (query_selected_name(name)) return true;
    note_errorf(COND_NOTICE, "No event selected.");
    return false;
}

// Selects the item with that text, if there is one.
void select_name(const char* name) {
    auto count = int16_t(win_send_msg(event_listbox, LM_QUERYITEMCOUNT, 0, 0));
    for (int16_t row = 0; row < count; ++row) {
        char text[NAME_SIZE];
        win_send_msg(event_listbox, LM_QUERYITEMTEXT, mp_from_shorts(row, NAME_SIZE - 1),
                     mp_from_pointer(text));
        if (std::strcmp(text, name) == 0) {
            win_send_msg(event_listbox, LM_SELECTITEM, mp_from_shorts(row, 0), 1);
            return;
        }
    }
}

// ---- The list and the status by name ---------------------------------------------
// Every row looks up its event and its status by name: each vector has an
// index of its positions sorted by name without regard to case (stably, so
// that of equal names the first is found, as a walk from the front found
// it), made again whenever the vector is replaced.
std::vector<std::size_t> events_by_name;    // into listed_events
std::vector<std::size_t> statuses_by_name;  // into statuses

using name_at = const char* (*)(std::size_t position);
const char* listed_name(std::size_t position) { return event_name_of(listed_events[position].get()); }
const char* status_name(std::size_t position) { return statuses[position].name; }

void index_names(std::vector<std::size_t>* index, std::size_t count, name_at name) {
    index->resize(count);
    for (std::size_t i = 0; i < count; ++i) (*index)[i] = i;
    std::stable_sort(index->begin(), index->end(),
                     [name](std::size_t a, std::size_t b) { return compare_nocase(name(a), name(b)) < 0; });
}

// The position of the entry named `wanted`, or SIZE_MAX when none is.
std::size_t find_indexed(const std::vector<std::size_t>& index, name_at name, const char* wanted) {
    const auto found =
        std::lower_bound(index.begin(), index.end(), wanted,
                         [name](std::size_t i, const char* w) { return compare_nocase(name(i), w) < 0; });
    if (found == index.end() || compare_nocase(name(*found), wanted) != 0) return SIZE_MAX;
    return *found;
}

// ---- The panel of the selected event ---------------------------------------------
const event* listed_event(const char* name) {
    const std::size_t i = find_indexed(events_by_name, listed_name, name);
    return i < listed_events.size() ? listed_events[i].get() : nullptr;
}

void set_client_text(int16_t id, const std::string& text) {
    win_set_dlg_item_text(client_window(), id, text.c_str());
}

const event_status* status_of(const char* name) {
    const std::size_t i = find_indexed(statuses_by_name, status_name, name);
    return i < statuses.size() ? &statuses[i] : nullptr;
}

// The next run times: the agent's own next time first, then the pattern's
// minutes after it by the same calendar search; by the pattern alone from the
// current time while the agent's status is not known.
// "retry 1 of 2 at 01:31": the first of two retries of a failed run, planned
// by the agent; "" when none is.
std::string retry_text(const char* name) {
    for (const planned_retry& r : planned)
        if (compare_nocase(r.name, name) == 0)
            return "retry " + std::to_string(r.try_number - 1) + " of " + std::to_string(r.tries - 1) +
                   " at " + stamp_text(r.at).substr(11, 5);
    return "";
}

// "never", or for an event that runs after another's run the words of when
// ("after sync fails").
std::string never_text(const event* ev) {
    const std::string after = ev != nullptr ? flow_after_words(ev) : "";
    return after.empty() ? "never" : after;
}

std::vector<std::string> next_runs_texts(const event* ev, const event_status* st) {
    if (st != nullptr && !st->enabled) return {"none: the event is disabled"};
    std::vector<time_value> times;
    std::vector<std::string> texts;
    if (st != nullptr && !retry_text(st->name).empty()) texts.push_back(retry_text(st->name));
    const int shown = NEXT_SHOWN - int(texts.size());
    if (st == nullptr) {
        times = next_run_times(ev, svc_time_now(), shown);
    } else if (st->next != TIME_NEVER) {
        times = next_run_times(ev, st->next, shown - 1);
        times.insert(times.begin(), st->next);
    }
    for (time_value t : times) texts.push_back(run_time_text(t));
    if (texts.empty()) texts.push_back(never_text(ev));
    return texts;
}

// Why the event waits at its minute instead of starting, or null.
const char* waiting_reason(const char* name) {
    for (const waiting_entry& w : waiting)
        if (compare_nocase(w.name.c_str(), name) == 0) return w.reason.c_str();
    return nullptr;
}

std::string state_text(const event_status* st) {
    if (st == nullptr) return "";
    std::string text = st->enabled ? "Enabled" : "Disabled";
    const char* waits = waiting_reason(st->name);
    if (st->running)
        text += ", running since " + stamp_text(st->running_since).substr(11);
    else if (waits != nullptr)
        text += std::string(", ") + waits;
    else if (st->queued)
        text += ", about to run now";
    else
        text += ", not running";
    return text;
}

// The last run, and on a line of its own why the last occurrence did not
// run when it did not.
std::string last_run_text(const event* ev, const event_status* st) {
    if (st == nullptr) return "-";
    if (history_unavailable) return "unknown: the run history is unavailable";
    std::string text = st->has_last ? run_text(st->last) : "none yet";
    std::string why = why_not_run_text(ev, *st, svc_time_now(), agent_clock);
    return why.empty() ? text : text + "\n" + why;
}

// What the event runs, and where: its directory and zone when set.
std::string command_text(const event* ev) {
    const char* action = event_action_of(ev);
    return *action ? std::string("Runs: ") + action : std::string("Runs nothing: ") + TEXT_NO_ACTION;
}

std::string where_text(const event* ev) {
    const event_world world = event_world_of(ev);
    std::string text;
    if (world.directory) text = std::string("In ") + world.directory;
    if (world.zone) text += std::string(text.empty() ? "Zone " : ", zone ") + world.zone;
    return text;
}

// Shows the selected event in the panel; the buttons that act on it are
// enabled while one is selected and no change is in flight.
void show_panel() {
    if (main_window == HWND_NONE) return;
    char name[NAME_SIZE];
    const event* ev = query_selected_name(name) ? listed_event(name) : nullptr;
    const event_status* st = ev ? status_of(name) : nullptr;
    set_client_text(MAIN_COMMAND, ev ? command_text(ev) : "");
    set_client_text(MAIN_SCHEDULE, ev ? schedule_words(ev) : "");
    set_client_text(MAIN_WHERE, ev ? where_text(ev) : "");
    std::vector<std::string> next = ev ? next_runs_texts(ev, st) : std::vector<std::string>{};
    for (int i = 0; i < NEXT_SHOWN; ++i)
        set_client_text(int16_t(MAIN_NEXT_FIRST + i), i < int(next.size()) ? next[size_t(i)] : "");
    set_client_text(MAIN_STATE, ev ? state_text(st) : "No event selected");
    set_client_text(MAIN_LAST_RUN, ev ? last_run_text(ev, st) : "");
    set_client_text(MAIN_ENABLE, st && !st->enabled ? "Enable" : "Disable");
    const bool running = st && st->running;
    set_client_text(MAIN_RUN_NOW, running ? "Stop" : "Run Now");
    bool selected = ev != nullptr;
    for (int16_t id : {MAIN_RUN_NOW, MAIN_ENABLE})
        win_enable_window(win_window_from_id(client_window(), id), selected && !job_change_in_flight());
    // A stop gets through while changes wait for the running program.
    if (running) win_enable_window(win_window_from_id(client_window(), MAIN_RUN_NOW), true);
    win_enable_window(win_window_from_id(client_window(), MAIN_HISTORY), selected);
}

// The list's columns beside the name.
constexpr int16_t COLUMN_NEXT = 1;
constexpr int16_t COLUMN_LAST = 2;
constexpr int16_t COLUMN_ENABLED = 3;

// When the event runs next, "YYYY-MM-DD HH:MM" so that the column sorts by
// time; by the pattern alone while the agent's status is not known.
std::string next_run_cell(const event* ev, const event_status* st) {
    if (st != nullptr && !st->enabled) return "-";
    time_value next = TIME_NEVER;
    if (st != nullptr) {
        next = st->next;
    } else if (ev != nullptr) {
        std::vector<time_value> times = next_run_times(ev, svc_time_now(), 1);
        if (!times.empty()) next = times.front();
    }
    return next == TIME_NEVER ? never_text(ev) : stamp_text(next).substr(0, 16);
}

std::string last_result_cell(const event_status* st) {
    if (st == nullptr || history_unavailable) return "";
    if (st->running) return "running";
    return st->has_last ? words_of_run(st->last).result : "";
}

void set_cell(int16_t row, int16_t column, const std::string& text) {
    win_send_msg(event_listbox, LM_SETITEMCOLUMN, mp_from_shorts(row, column), mp_from_pointer(text.c_str()));
}

// Every row: next run, last result (marked when it failed), enabled; the
// disabled greyed, the running marked, as the last status says.
void show_list_rows() {
    // Sorting waits until every row is written: a cell of the sort column
    // would move its row, and the rows are walked by their place.
    win_enable_window_update(event_listbox, false);
    auto count = int16_t(win_send_msg(event_listbox, LM_QUERYITEMCOUNT, 0, 0));
    for (int16_t row = 0; row < count; ++row) {
        char text[NAME_SIZE];
        win_send_msg(event_listbox, LM_QUERYITEMTEXT, mp_from_shorts(row, NAME_SIZE - 1),
                     mp_from_pointer(text));
        const event_status* st = status_of(text);
        const event* ev = listed_event(text);
        set_cell(row, COLUMN_NEXT, next_run_cell(ev, st));
        set_cell(row, COLUMN_LAST, last_result_cell(st));
        bool enabled = st ? st->enabled : !(ev && ev->disabled);
        set_cell(row, COLUMN_ENABLED, enabled ? "yes" : "no");
        bool failed = st && !st->running && st->has_last && run_failed(st->last);
        win_send_msg(event_listbox, LM_SETCELLLOOK, mp_from_shorts(row, COLUMN_LAST),
                     msg_param(failed ? LOOK_FAILED : 0));
        uint32_t look = 0;
        if (!enabled) look |= LOOK_DIMMED;
        if (st && st->running) look |= LOOK_MARKED;
        win_send_msg(event_listbox, LM_SETITEMLOOK, mp_from_shorts(row, 0), msg_param(look));
    }
    win_enable_window_update(event_listbox, true);
}

// Every program the agent runs now, over the list: its event, since when and
// its process, the first few of them; nothing while the agent has not told.
constexpr size_t RUNNING_NAMED = 4;

void show_running() {
    std::string text;
    if (running_known && running_now.empty()) text = "Nothing runs now.";
    for (size_t i = 0; running_known && i < running_now.size() && i < RUNNING_NAMED; ++i) {
        const running_entry& r = running_now[i];
        text += (i == 0 ? "Running now: \"" : ", \"") + std::string(r.name) + "\" since " +
                stamp_text(r.start).substr(11) + " (process " + std::to_string(r.pid) + ")";
    }
    if (running_known && running_now.size() > RUNNING_NAMED)
        text += " and " + std::to_string(running_now.size() - RUNNING_NAMED) + " more";
    if (running_known && !running_now.empty()) text += ".";
    set_client_text(MAIN_RUNNING, text);
}

// The status line: what a request has waited for (the program the agent runs
// meanwhile, as its status says), or nothing.
void show_status_line() {
    if (!waiting_said || jobs_in_flight(LANE_WAITING) == 0) {
        waiting_said = false;
        std::string text =
            watch_failed && !status_known ? "No contact with the background agent; trying again." : "";
        const std::string& standing_notice = link_standing_text();
        if (!standing_notice.empty()) text += (text.empty() ? "" : " ") + standing_notice;
        link_status_line(text.c_str());
        return;
    }
    for (const event_status& st : statuses) {
        if (st.running) {
            std::string text = "Waiting for the agent: it is running \"" + std::string(st.name) + "\".";
            link_status_line(text.c_str());
            return;
        }
    }
    link_status_line("Waiting for the agent...");
}

// A status asked for while one is on its way goes out again when that one
// is back: the answer on its way may be from before what made us ask.
void ask_status() {
    if (main_window == HWND_NONE) return;
    if (status_asked) {
        status_again = true;
        return;
    }
    status_asked = true;
    status_again = false;
    link_submit(job_new(JOB_STATUS, client_window()));
}

// ---- Jobs and what the window shows of them ---------------------------------------
// The commands that change the agent's events wait while a change is in
// flight; the status line says what the program waits for.
// A request that waits for the agent longer than a moment gets the status
// line saying so, and a status request to find out what the agent runs.
void show_busy() {
    if (main_window == HWND_NONE) return;
    bool changing = job_change_in_flight();
    win_enable_window(win_window_from_id(client_window(), MAIN_DELETE), !changing);
    if (jobs_in_flight(LANE_WAITING) == 0) {
        win_stop_timer(client_window(), TIMER_WAITING);
        waiting_timer_on = false;
    } else if (!waiting_timer_on) {
        win_start_timer(client_window(), TIMER_WAITING, WAITING_MS);
        waiting_timer_on = true;
    }
    show_status_line();
    show_panel();
}

// A job went out or came back, or a dialog of ours closed: the events that
// changed while it was open are listed now.
void link_busy() {
    show_busy();
    if (list_pending && owner_window == main_window && main_window != HWND_NONE) {
        list_pending = false;
        ua_list();
    }
}

// The names of a list or of a change's list after it, in place of those
// shown; the selected name stays selected when it is still there.
void show_names(agent_job* job) {
    char selected[NAME_SIZE] = "";
    bool had_selection = query_selected_name(selected);
    // Filled with its updates off: sorted once at the end, not on every name.
    win_enable_window_update(event_listbox, false);
    win_send_msg(event_listbox, LM_DELETEALL, 0, 0);
    for (const std::string& name : job->names)
        win_send_msg(event_listbox, LM_INSERTITEM, mp_from_shorts(LIT_SORTASCENDING, 0),
                     mp_from_pointer(name.c_str()));
    win_enable_window_update(event_listbox, true);
    if (had_selection) select_name(selected);
    if (main_window == HWND_NONE) return;  // a dialog on its own: no panel keeps them
    listed_events = std::move(job->events);
    job->events.clear();
    index_names(&events_by_name, listed_events.size(), listed_name);
    show_list_rows();
    show_panel();
    ask_status();
}

void list_when_free();

void list_done(agent_job* job) {
    if (lists_in_flight > 0) --lists_in_flight;
    // A list that did not reach the agent keeps the names shown: the agent
    // may be back in a moment, and the watch lists them again then.
    if (job->names.empty() && !job->notes.empty() && watch_answered) {
        job_show_notes(job);
        return;
    }
    show_names(job);
    job_show_notes(job);
    if (list_again && lists_in_flight == 0) {
        list_again = false;
        list_when_free();
    }
}

void get_done(agent_job* job) {
    job_show_notes(job);
    if (job->ev == nullptr) {
        note_errorf(COND_NOTICE, "Can't get event \"%s\"", job->name.c_str());
        return;
    }
    const owned<event> shown = std::move(job->ev);
    edit_event = shown.get();
    run_event_dialog(main_window);
    edit_event = nullptr;
}

// The undo menu item is enabled while there is an event to bring back.
void show_undo() {
    if (main_window != HWND_NONE) win_enable_menu_item(main_window, MAIN_UNDO, undo_event != nullptr);
}

void keep_for_undo(owned<event> ev) {
    undo_event = std::move(ev);
    show_undo();
}

// A delete keeps the event it removed for Undo; an undo that the agent took
// has nothing left to undo, and selects the event it brought back.
void change_done(agent_job* job) {
    if (job->accepted) {
        if (job->kind == JOB_DELETE) {
            keep_for_undo(std::move(job->ev));
        }
        if (job->kind == JOB_ADD) keep_for_undo(nullptr);
        show_names(job);
        if (job->kind == JOB_ADD) {
            select_name(job->name.c_str());
            show_panel();
        }
    }
    job_show_notes(job);
}

// Run now, enable, disable: the agent's status shows what came of it.
void run_change_done(agent_job* job) {
    job_show_notes(job);
    ask_status();
}

// A status that does not come (no agent) is no reason for a box: the panel
// just knows nothing, and the next refresh asks again.
// Whether the status names other events than the list shows (added or
// deleted elsewhere); both are in the agent's order of names.
bool status_names_differ() {
    if (statuses.size() != listed_events.size()) return true;
    for (size_t i = 0; i < statuses.size(); ++i)
        if (compare_nocase(statuses[i].name, event_name_of(listed_events[i].get())) != 0) return true;
    return false;
}

void status_done(agent_job* job) {
    status_asked = false;
    if (status_again) ask_status();
    status_known = job->notes.empty();
    statuses = std::move(job->statuses);
    index_names(&statuses_by_name, statuses.size(), status_name);
    history_unavailable = job->history_unavailable;
    running_now = std::move(job->running);
    planned = std::move(job->retries);
    waiting = std::move(job->waiting);
    running_known = status_known && job->running_known;
    if (status_known) {
        agent_clock = job->clock;
        run_times_use_clock(agent_clock);
    }
    job->notes.clear();
    // Events added or deleted elsewhere: the list follows, once no dialog of
    // ours is open (it stays still while an event is edited).
    if (status_known && owner_window == main_window && status_names_differ() &&
        jobs_in_flight(LANE_WAITING) == 0)
        ua_list();
    if (status_known) {
        notifier_statuses(statuses, planned);
        tray_show_next(statuses);
    }
    show_list_rows();
    show_running();
    show_status_line();
    show_panel();
}

// The output of a run for its notification.
void output_done(agent_job* job) { notifier_job_done(job); }

void watch() {
    if (watch_asked || main_window == HWND_NONE) return;
    watch_asked = true;
    watch_sent_ms = svc_monotonic_ms();
    agent_job* job = job_new(JOB_WATCH, client_window());
    job->changes = watched;
    link_submit(job);
}

// The events listed again, now or once no dialog of ours is open (the list
// stays still while an event is edited); while a list is on its way, once
// more after it, so that many changes in a row do not queue a list each.
void list_when_free() {
    if (lists_in_flight > 0)
        list_again = true;
    else if (owner_window == main_window)
        ua_list();
    else
        list_pending = true;
}

// A changed event list is listed again, a run's start or end (or a quiet
// wait, for the times the panel shows) brings the status; the next watch
// goes out at once. A watch that fails says so on the status line and is
// tried again after a pause, as is one answered too soon with nothing new,
// so that an agent that does not wait costs no busy loop. The first failure
// lists the events all the same, so that their warning shows.
void watch_done(agent_job* job) {
    watch_asked = false;
    const bool first = !watch_answered && !watch_failed;
    if (!job->accepted) {
        job->notes.clear();
        if (first) ua_list();
        ask_status();  // an agent that does not wait is still followed, a pause at a time
        watch_failed = true;
        link_set_agent_away(watch_answered);  // it was there: its absence goes to the status line
        show_status_line();
        win_start_timer(client_window(), TIMER_WATCH, WATCH_AGAIN_MS);
        return;
    }
    const change_counters seen = watched;
    watched = job->changes;
    watch_answered = true;
    const bool came_back = watch_failed;
    watch_failed = false;
    link_set_agent_away(false);
    const bool events_moved = watched.events != seen.events;
    const bool runs_moved = watched.runs != seen.runs;
    if (events_moved || came_back) list_when_free();
    if (runs_moved || came_back) link_runs_moved();
    ask_status();
    show_status_line();
    if (!events_moved && !runs_moved && svc_monotonic_ms() - watch_sent_ms < WATCH_TOO_SOON_MS)
        win_start_timer(client_window(), TIMER_WATCH, WATCH_AGAIN_MS);
    else
        watch();
}

struct done_entry {
    job_kind kind;
    void (*done)(agent_job* job);
};

const done_entry main_done[] = {
    {JOB_LIST, list_done},         {JOB_GET, get_done},
    {JOB_DELETE, change_done},     {JOB_ADD, change_done},
    {JOB_STATUS, status_done},     {JOB_RUN_NOW, run_change_done},
    {JOB_ENABLE, run_change_done}, {JOB_DISABLE, run_change_done},
    {JOB_STOP, run_change_done},   {JOB_OUTPUT, output_done},
    {JOB_WATCH, watch_done},
};

void job_done(agent_job* job) {
    for (const done_entry& d : main_done) {
        if (d.kind == job->kind) {
            d.done(job);
            return;
        }
    }
}

// Every answer comes here first: one for another window goes on to it.
msg_result agent_done(window_handle client, msg_param first, msg_param second) {
    if (link_pass_on(client, first, second)) return 0;
    if (agent_job* mine = link_received(first)) {
        job_done(mine);
        job_free(mine);
    }
    return 0;
}

// The selected name for a command on the selected event, with the note when
// there is none; false too while a change is in flight.
bool name_for_change(char* name) { return !job_change_in_flight() && selected_name(name); }

void submit_named(job_kind kind, const char* name) {
    agent_job* job = job_new(kind, client_window());
    job->name = name;
    link_submit(job);
}

}  // namespace

// Run Now, or Stop while the event's program runs, as the last status says.
void ua_run_now() {
    char name[NAME_SIZE];
    if (job_change_in_flight() ? !query_selected_name(name) : !selected_name(name)) return;
    const event_status* st = status_of(name);
    if (st && st->running)
        submit_named(JOB_STOP, name);
    else if (!job_change_in_flight())
        submit_named(JOB_RUN_NOW, name);
}

void ua_enable_or_disable() {
    char name[NAME_SIZE];
    if (!name_for_change(name)) return;
    const event_status* st = status_of(name);
    submit_named(st && !st->enabled ? JOB_ENABLE : JOB_DISABLE, name);
}

void ua_show_history(window_handle client) {
    char name[NAME_SIZE];
    if (selected_name(name)) ua_history(client, name);
}

namespace {

const event* lookup_listed(const char* name) { return listed_event(name); }

// Notifications from this copy: the tray's always, a window's only while no
// tray runs in the session (it tells already).
void start_telling() {
    if (tray_mode || !win_bus_name_taken(TRAY_BUS_NAME)) notifier_start(client_window(), lookup_listed);
}

int run_program() {
    win_initialize(0);
    win_create_msg_queue(0);
    if (tray_mode && !win_bus_claim_name(TRAY_BUS_NAME) && win_bus_name_taken(TRAY_BUS_NAME)) {
        std::fputs("skedoua: the tray already runs in this session.\n", stderr);
        win_destroy_msg_queue();
        win_terminate();
        return 1;
    }
    win_register_class(MAIN_CLASS, MAIN_WINPROC, 0, 0);
    main_window = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, DLG_MAIN);
    owner_window = main_window;
    link_set_main(client_window());
    link_follow(client_window(), MAIN_STATUS_LINE, false);
    tray_shown = tray_mode && tray_start(client_window());
    if (!tray_mode) tray_stop();
    if (tray_shown) win_show_window(main_window, false);
    win_set_focus(HWND_DESKTOP, win_window_from_id(main_window, FID_CLIENT));
    jobs_set_receiver(client_window());
    show_undo();
    win_check_menu_item(main_window, MAIN_AUTOSTART, autostart_installed());
    start_telling();
    show_panel();
    watch();  // its first answer lists the events
    queue_message message;
    while (win_get_msg(&message, HWND_NONE, 0, 0)) win_dispatch_msg(&message);
    jobs_abandon();  // answers still on their way have nobody to go to
    jobs_set_receiver(HWND_NONE);
    notifier_stop();
    tray_stop();
    link_set_main(HWND_NONE);
    win_destroy_window(main_window);
    main_window = event_listbox = HWND_NONE;
    listed_events.clear();
    statuses.clear();
    events_by_name.clear();
    statuses_by_name.clear();
    running_now.clear();
    planned.clear();
    running_known = false;
    status_known = status_asked = status_again = waiting_said = waiting_timer_on = tray_shown = false;
    watched = {0, 0};
    watch_asked = watch_failed = watch_answered = list_pending = list_again = false;
    lists_in_flight = 0;
    win_destroy_msg_queue();
    win_terminate();
    return 0;
}

}  // namespace

int ua_main() {
    tray_mode = false;
    return run_program();
}

int ua_tray_main() {
    tray_mode = true;
    int rc = run_program();
    tray_mode = false;
    return rc;
}

msg_result MAIN_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second) {
    switch (message) {
        case WM_INITDLG: event_listbox = win_window_from_id(window, MAIN_LIST); break;
        case WM_ERASEBACKGROUND: return 1;
        case WM_COMMAND:
            for (const command_entry& c : main_commands) {
                if (c.id == mp_low(first)) {
                    c.run(window);
                    return 0;
                }
            }
            break;
        case WM_CONTROL:
            if (mp_low(first) == MAIN_LIST && mp_high(first) == LN_SELECT) show_panel();
            if (mp_low(first) == MAIN_LIST && mp_high(first) == LN_ENTER) ua_modify();
            return 0;
        case WM_TIMER:
            if (mp_low(first) == TIMER_WAITING) {
                win_stop_timer(window, TIMER_WAITING);
                waiting_said = jobs_in_flight(LANE_WAITING) > 0;
                show_status_line();
                ask_status();
            }
            if (mp_low(first) == NOTIFY_TIMER) notifier_timer();
            if (mp_low(first) == TIMER_WATCH) {
                win_stop_timer(window, TIMER_WATCH);
                watch();
            }
            return 0;
        case WM_AGENT_DONE: return agent_done(window, first, second);
        case WM_LINK_BUSY: link_busy(); return 0;
        case WM_LINK_NAMES: show_names(static_cast<agent_job*>(mp_pointer(first))); return 0;
        case WM_LINK_OPEN: open_main(); return 0;
        case WM_NOTIFY_ACTION: notifier_action(first, second); return 0;
        case WM_CLOSE:
            // With a tray the window only hides; the tray's Quit ends the program.
            if (!tray_shown) break;
            win_show_window(main_window, false);
            return 0;
        default: break;
    }
    return win_def_window_proc(window, message, first, second);
}

// Create: an empty dialog whose Done adds the event.
void ua_create(window_handle client) { run_event_dialog(client); }

// Modify: the event is fetched off the window thread; the dialog opens when
// it arrives.
void ua_modify() {
    char name[NAME_SIZE];
    if (selected_name(name)) submit_named(JOB_GET, name);
}

// Delete asks first, naming the event; the event as the agent held it just
// before comes back with the answer, for Undo.
void ua_delete() {
    char name[NAME_SIZE];
    if (!name_for_change(name)) return;
    std::string question = "Delete \"" + std::string(name) + "\"?";
    if (win_message_box(owner_window, owner_window, question.c_str(), "Delete event", 0,
                        MB_OKCANCEL | MB_ICONQUESTION) != MBID_OK)
        return;
    submit_named(JOB_DELETE, name);
}

// Undo: the event deleted last is added again, as it was.
void ua_undo() {
    if (undo_event == nullptr) {
        note_errorf(COND_NOTICE, "Nothing to undo.");
        return;
    }
    if (job_change_in_flight()) return;
    agent_job* job = job_new(JOB_ADD, client_window());
    job->ev = event_copy(undo_event.get());
    job->name = event_name_of(undo_event.get());
    link_submit(job);
}

void ua_list() {
    ++lists_in_flight;
    link_submit(job_new(JOB_LIST, client_window()));
}

// The menu item was just toggled by the click: make the entry match it, then
// show what is really there.
void ua_autostart_choice() {
    bool wanted = win_is_menu_item_checked(main_window, MAIN_AUTOSTART);
    if ((wanted ? autostart_install() : autostart_remove()) != 0)
        note_errorf(COND_DESKTOP, "Can't %s the autostart entry: %s", wanted ? "install" : "remove",
                    svc_last_failure());
    win_check_menu_item(main_window, MAIN_AUTOSTART, autostart_installed());
}
