// The user agent's start and its main window with the list of event names.
#pragma once

#include <cstdint>

#include "common/conditions.h"
#include "event/event.h"
#include "ua/agent_link.h"
#include "ua/pm.h"

extern condition_list* ua_conditions;  // catch-all, default handler warn_error
extern window_handle main_window;      // the frame made from dialog 1
extern window_handle event_listbox;    // the list of names (id 20) in the main window's client

// Runs the program: window, list, message loop until the main window closes.
int ua_main();
// skedoua --tray: the tray icon only, the window hidden until Open; runs
// until Quit. Without a tray the window shows and says so. 1 when a tray
// already runs in the session.
int ua_tray_main();
msg_result MAIN_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second);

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
