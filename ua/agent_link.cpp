// The link between the windows: jobs out and back, the status lines of the
// windows that show one, the windows that follow the agent's runs, the owner
// of boxes and dialogs, and the warning handler. It keeps no event data; it
// only passes messages on.
#include "ua/agent_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/condition_codes.h"
#include "common/conditions.h"

window_handle owner_window = HWND_NONE;

namespace {

struct follower {
    window_handle window;
    int16_t status_id;
    bool runs;
};

window_handle main_client = HWND_NONE;
std::vector<follower> followers;
std::string standing_notice;
bool agent_away = false;

void tell_main(uint16_t message, msg_param first) {
    if (win_is_window(main_client)) win_send_msg(main_client, message, first, 0);
}

// The texts of a client that cannot reach the agent at all; a refusal by
// the agent is not among them.
bool is_absence(int16_t code, const char* message) {
    static const char* const absent[] = {"Can't contact background agent.", "Can't send to background agent.",
                                         "Background agent did not answer"};
    if (code != COND_AGENT) return false;
    for (const char* text : absent)
        if (std::strncmp(message, text, std::strlen(text)) == 0) return true;
    return false;
}

}  // namespace

void link_set_main(window_handle client) {
    main_client = client;
    if (client == HWND_NONE) {
        followers.clear();
        standing_notice.clear();
        agent_away = false;
    }
}

window_handle link_main() { return main_client; }

void link_submit(agent_job* job) {
    job_submit(job);
    tell_main(WM_LINK_BUSY, 0);
}

agent_job* link_received(msg_param first) {
    agent_job* job = job_received(first);
    if (job != nullptr) tell_main(WM_LINK_BUSY, 0);
    return job;
}

bool link_pass_on(window_handle receiver, msg_param first, msg_param second) {
    auto* job = static_cast<agent_job*>(mp_pointer(first));
    if (job->reply_to == receiver) return false;
    if (win_is_window(job->reply_to))
        win_send_msg(job->reply_to, WM_AGENT_DONE, first, second);
    else
        job_free(link_received(first));
    return true;
}

void link_names_came(agent_job* job) { tell_main(WM_LINK_NAMES, mp_from_pointer(job)); }

void link_open_main() { tell_main(WM_LINK_OPEN, 0); }

void link_follow(window_handle window, int16_t status_id, bool runs) {
    link_unfollow(window);
    followers.push_back({window, status_id, runs});
}

void link_unfollow(window_handle window) {
    std::erase_if(followers, [window](const follower& f) { return f.window == window; });
}

void link_status_line(const char* text) {
    for (const follower& f : followers)
        if (f.status_id != 0 && win_is_window(f.window)) win_set_dlg_item_text(f.window, f.status_id, text);
}

void link_runs_moved() {
    const std::vector<follower> now = followers;  // a window may stop following as it hears it
    for (const follower& f : now)
        if (f.runs && win_is_window(f.window)) win_send_msg(f.window, WM_LINK_RUNS, 0, 0);
}

void link_standing_notice(const char* text) {
    if (!standing_notice.empty()) standing_notice += " ";
    standing_notice += text;
    link_status_line(standing_notice.c_str());
}

const std::string& link_standing_text() { return standing_notice; }

void link_set_agent_away(bool away) { agent_away = away; }
bool link_agent_away() { return agent_away; }

void link_run_dialog(window_handle owner, window_procedure procedure, uint16_t id) {
    window_handle dialog = win_load_dlg(HWND_DESKTOP, owner, procedure, 0, id);
    window_handle saved_owner = owner_window;
    owner_window = dialog;
    win_process_dlg(dialog);
    link_unfollow(dialog);
    win_destroy_window(dialog);
    owner_window = saved_owner;
    tell_main(WM_LINK_BUSY, 0);
}

// Notes of other threads (a request's worker) are kept by their own frame
// and shown later from here; a box can only be shown from the window thread.
int16_t warn_error(int16_t code, const char* message) {
    if (!win_in_message_thread()) return 1;
    std::fprintf(stderr, "skedo(%d): %s\n", code, message);
    std::fflush(stderr);
    if (agent_away && is_absence(code, message)) {
        const std::string line = std::string(message) + " Waiting for it to come back.";
        link_status_line(line.c_str());
        return MBID_OK;
    }
    return int16_t(win_message_box(owner_window, owner_window, message, "Warning", 0, MB_OK | MB_WARNING));
}
