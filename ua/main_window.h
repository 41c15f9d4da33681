// The user agent's start, its main window with the list of event names, and
// its condition handler, which shows every noted condition in a warning box.
#pragma once

#include <cstdint>

#include "common/conditions.h"
#include "event/event.h"
#include "ua/pm.h"

extern condition_list* ua_conditions;  // catch-all, default handler warn_error
extern window_handle main_window;      // the frame made from dialog 1
extern window_handle event_listbox;    // the list of names (id 20) in the main window's client
extern window_handle owner_window;     // owner of warning boxes: the main window or the open dialog
extern event* edit_event;              // the event shown by Modify; null otherwise

// Runs the program: window, list, message loop until the main window closes.
int ua_main();
// skedoua --tray: the tray icon only, the window hidden until Open; runs
// until Quit. Without a tray the window shows and says so. 1 when a tray
// already runs in the session.
int ua_tray_main();
// Shows the main window (hidden in the tray) in front.
void ua_open_main();
// What the program cannot do here (no tray, no notification service): said
// once, and kept on the status line while it says nothing else.
void ua_standing_notice(const char* text);
msg_result MAIN_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second);

// Runs a dialog modally, owned by `owner`, with warnings owned by it while it
// is open; destroys it when it ends.
void ua_run_dialog(window_handle owner, window_procedure procedure, uint16_t id);

// The commands of the main window. `client` owns the dialog that Create opens.
void ua_create(window_handle client);
void ua_modify();
// Delete asks `Delete "NAME"?` first and keeps the event for Undo, which
// adds it again as it was.
void ua_delete();
void ua_undo();
// The "Start with the session" choice: installs or removes the autostart entry.
void ua_autostart_choice();
// The commands on the selected event: run it now, enable or disable it (as
// it is now), show its history.
void ua_run_now();
void ua_enable_or_disable();
void ua_show_history(window_handle client);
// Rebuilds the list of names from the agent with a chain of get-next requests,
// sent off the window thread; the list changes when the answer comes.
void ua_list();

struct agent_job;
// Every job of the program goes through these: the commands that change
// events wait while a change is in flight, and the status line follows.
void ua_submit(agent_job* job);
agent_job* ua_received(msg_param first);  // the job of a WM_AGENT_DONE, or null
// Shows the names (and keeps the events) a list or a change's job brought.
void ua_show_names(agent_job* job);
// What the program waits for, in the main window and the open dialog; "" clears it.
void ua_status_line(const char* text);

// Writes "skedo(code): message" to standard error and shows the message in a
// box titled "Warning"; returns the box's result.
int16_t warn_error(int16_t code, const char* message);
