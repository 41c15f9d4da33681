// The history window's procedure: it asks the agent for the event's recent
// runs when it opens, on Refresh and whenever the agent's runs move, lists
// them in columns (every try of a retried run marked), and shows the
// output of the run selected, as it goes while the run goes on, or why it
// cannot ("Output no longer in the log.").
#include "ua/history_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/conditions.h"
#include "ua/agent_jobs.h"
#include "ua/agent_link.h"
#include "ua/dialogs.h"
#include "ua/run_times.h"

window_handle history_window = HWND_NONE;

namespace {

std::string shown_name;              // the event whose history is open
std::vector<run_record> shown_runs;  // the runs listed, in their order
int64_t wanted_run = 0;              // the run to select when the list comes, 0: the newest

// The first try of a retried run is marked as the retries are: it is the
// scheduled run of the same minute as a later try, of as many tries.
run_record with_first_try(const run_record& run, const std::vector<run_record>& runs) {
    run_record marked = run;
    if (run.manual || run.try_number != 0) return marked;
    for (const run_record& r : runs)
        if (r.try_number > 1 && r.due == run.due && !r.manual) marked.tries = std::max(marked.tries, r.tries);
    if (marked.tries > 0) marked.try_number = 1;
    return marked;
}

// "manual", "try 1 of 3", or both.
std::string how_text(const run_record& run) {
    const run_words words = words_of_run(run);
    std::string tries = words.tries;
    if (run.try_number == 1) tries = "try 1 of " + std::to_string(run.tries);
    std::string text = words.by_hand;
    if (!tries.empty()) text += (text.empty() ? "" : ", ") + tries;
    return text;
}

void add_row(int16_t row, const run_record& run) {
    const run_words words = words_of_run(run);
    win_send_dlg_item_msg(history_window, HISTORY_RUNS, LM_INSERTITEM, mp_from_shorts(LIT_END, 0),
                          mp_from_pointer(stamp_text(run.start).c_str()));
    const std::string cells[] = {words.duration, words.result, how_text(run)};
    for (int16_t column = 1; column <= 3; ++column)
        win_send_dlg_item_msg(history_window, HISTORY_RUNS, LM_SETITEMCOLUMN, mp_from_shorts(row, column),
                              mp_from_pointer(cells[column - 1].c_str()));
    win_send_dlg_item_msg(history_window, HISTORY_RUNS, LM_SETCELLLOOK, mp_from_shorts(row, 2),
                          msg_param(run_failed(run) ? LOOK_FAILED : 0));
}

void set_output(const std::string& text) {
    win_set_dlg_item_text(history_window, HISTORY_OUTPUT, text.c_str());
}

void ask_history() {
    agent_job* job = job_new(JOB_HISTORY, history_window);
    job->name = shown_name;
    link_submit(job);
}

void ask_output() {
    msg_result row = win_send_dlg_item_msg(history_window, HISTORY_RUNS, LM_QUERYSELECTION,
                                           mp_from_shorts(LIT_FIRST, 0), 0);
    if (row == LIT_NONE || size_t(row) >= shown_runs.size()) return set_output("");
    agent_job* job = job_new(JOB_OUTPUT, history_window);
    job->name = shown_name;
    job->run_id = shown_runs[size_t(row)].id;
    link_submit(job);
}

// New runs came: the list again, with the run selected still selected, the
// newest when the newest was.
void follow_runs() {
    msg_result row = win_send_dlg_item_msg(history_window, HISTORY_RUNS, LM_QUERYSELECTION,
                                           mp_from_shorts(LIT_FIRST, 0), 0);
    wanted_run =
        row != LIT_NONE && row > 0 && size_t(row) < shown_runs.size() ? shown_runs[size_t(row)].id : 0;
    ask_history();
}

int16_t wanted_row() {
    for (size_t row = 0; row < shown_runs.size(); ++row)
        if (shown_runs[row].id == wanted_run) return int16_t(row);
    return 0;
}

void show_runs(agent_job* job) {
    job_show_notes(job);
    shown_runs.clear();
    for (const run_record& run : job->runs) shown_runs.push_back(with_first_try(run, job->runs));
    win_send_dlg_item_msg(history_window, HISTORY_RUNS, LM_DELETEALL, 0, 0);
    for (size_t row = 0; row < shown_runs.size(); ++row) add_row(int16_t(row), shown_runs[row]);
    if (job->history_unavailable)
        set_output("The agent cannot read its run history.");
    else if (shown_runs.empty())
        set_output("The event has not run yet.");
    else
        win_send_dlg_item_msg(history_window, HISTORY_RUNS, LM_SELECTITEM, mp_from_shorts(wanted_row(), 0),
                              1);
    wanted_run = 0;  // Refresh selects the newest again
}

// The output, or instead the agent's reason for having none (without the
// "Error 0: " in front of it): the window says it, no box is needed.
void show_output(agent_job* job) {
    std::string text = job->output;
    if (!job->notes.empty()) {
        text = job->notes.front().text;
        if (size_t colon = text.find(": "); text.rfind("Error ", 0) == 0 && colon != std::string::npos)
            text = text.substr(colon + 2);
    } else if (!job->output_whole) {
        text += "\n[the output goes on; the first 1 MiB is shown]";
    } else if (text.empty()) {
        text = "(no output)";
    }
    job->notes.clear();
    set_output(text);
}

// While the selected run's program runs, its output is asked for again every
// FOLLOW_MS, so that the window follows it as it goes.
constexpr uint16_t FOLLOW_TIMER = 1;
constexpr long FOLLOW_MS = 1000;

void follow_output(const agent_job* job) {
    bool running = false;
    for (const run_record& run : shown_runs)
        if (run.id == job->run_id) running = !run.ended;
    if (running)
        win_start_timer(history_window, FOLLOW_TIMER, FOLLOW_MS);
    else
        win_stop_timer(history_window, FOLLOW_TIMER);
}

void answered(agent_job* job) {
    if (job->name != shown_name) return;  // a late answer for an earlier window
    if (job->kind == JOB_HISTORY) show_runs(job);
    if (job->kind == JOB_OUTPUT) {
        show_output(job);
        follow_output(job);
    }
}

}  // namespace

void ua_history(window_handle owner, const char* name) { ua_history_at(owner, name, 0); }

void ua_history_at(window_handle owner, const char* name, int64_t run_id) {
    shown_name = name;
    wanted_run = run_id;
    link_run_dialog(owner, HISTORY_WINPROC, DLG_HISTORY);
    history_window = HWND_NONE;
    shown_runs.clear();
}

msg_result HISTORY_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second) {
    switch (message) {
        case WM_INITDLG: {
            history_window = window;
            std::string title = "History of \"" + shown_name + "\"";
            win_set_window_text(window, title.c_str());
            link_follow(window, 0, true);
            ask_history();
            break;
        }
        case WM_ERASEBACKGROUND: return 1;
        case WM_COMMAND:
            if (mp_low(first) == HISTORY_REFRESH) ask_history();
            if (mp_low(first) == HISTORY_CLOSE) win_dismiss_dlg(window, 1);
            return 0;
        case WM_CONTROL:
            if (mp_low(first) == HISTORY_RUNS && mp_high(first) == LN_SELECT) ask_output();
            return 0;
        case WM_LINK_RUNS: follow_runs(); return 0;
        case WM_TIMER:
            win_stop_timer(window, FOLLOW_TIMER);
            ask_output();
            return 0;
        case WM_AGENT_DONE:
            if (agent_job* job = link_received(first)) {
                answered(job);
                job_free(job);
            }
            return 0;
        default: break;
    }
    return win_def_dlg_proc(window, message, first, second);
}
