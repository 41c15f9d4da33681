// What the program's windows share, so that none of them calls another: the
// jobs to the agent going out and coming back, the status line (said here,
// shown by every window that has one), the owner of warning boxes and modal
// dialogs, the warning handler, and the news the main window's watch of the
// agent brings. Windows learn of it by messages to their procedures.
#pragma once

#include <cstdint>
#include <string>

#include "ua/agent_jobs.h"
#include "ua/pm.h"

// Messages the link sends to the windows that follow it.
constexpr uint16_t WM_LINK_BUSY = WM_USER + 2;   // a job went out or came back
constexpr uint16_t WM_LINK_NAMES = WM_USER + 3;  // first: a job whose list of names came with it
constexpr uint16_t WM_LINK_RUNS = WM_USER + 4;   // the agent's runs moved (one started or ended)
constexpr uint16_t WM_LINK_OPEN = WM_USER + 5;   // bring the main window to the front

extern window_handle owner_window;  // owner of warning boxes: the main window or the open dialog

// The window that keeps the program's state (the main window's client): it
// gets WM_LINK_BUSY, WM_LINK_NAMES and WM_LINK_OPEN, and every WM_AGENT_DONE
// first (link_pass_on). HWND_NONE while there is none.
void link_set_main(window_handle client);
window_handle link_main();

// Every job of the program goes through these.
void link_submit(agent_job* job);
agent_job* link_received(msg_param first);  // the job of a WM_AGENT_DONE, or null
// A WM_AGENT_DONE that reached `receiver` for another window goes on to it
// while it lives, and is put away when it is gone: true when it was not
// `receiver`'s own.
bool link_pass_on(window_handle receiver, msg_param first, msg_param second);

// The names a change's job brought, for the window that lists them.
void link_names_came(agent_job* job);
// The main window to the front (from the tray, a notification).
void link_open_main();

// Windows that show the status line, or follow the agent's runs, while they
// live: a static text `id` of `window` (0: none), and whether WM_LINK_RUNS
// goes to `window`.
void link_follow(window_handle window, int16_t status_id, bool runs);
void link_unfollow(window_handle window);
// Says `text` in every status line; "" clears them.
void link_status_line(const char* text);
// The agent's runs moved: every window that follows them hears it.
void link_runs_moved();

// What the program cannot do here (no tray, no notification service): said
// once, and kept on the status line while it says nothing else.
void link_standing_notice(const char* text);
const std::string& link_standing_text();
// Whether the agent is away: the watch has no answer from it. While it is,
// a failure to reach it is said on the status line, never in a box.
void link_set_agent_away(bool away);
bool link_agent_away();

// Runs a dialog modally, owned by `owner`, with warnings owned by it while it
// is open; destroys it when it ends, then tells the main window (a
// WM_LINK_BUSY), which may have waited for it.
void link_run_dialog(window_handle owner, window_procedure procedure, uint16_t id);

// Writes "skedo(code): message" to standard error and shows the message in a
// box titled "Warning"; returns the box's result. A failure to reach the agent
// while it is away goes to the status line instead.
int16_t warn_error(int16_t code, const char* message);
