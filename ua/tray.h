// The tray of `skedoua --tray`: its icon and menu (Open, the next run, Quit).
#pragma once

#include <vector>

#include "protocol/runs.h"
#include "ua/pm.h"

constexpr int16_t TRAY_OPEN = 10;  // shows the main window
constexpr int16_t TRAY_NEXT = 11;  // the next run of all events; greyed, it only tells
constexpr int16_t TRAY_QUIT = 12;
constexpr const char* TRAY_BUS_NAME = "org.skedo.skedoua.Tray";  // claimed while a tray runs

// Shows the icon, its menu commands going to `client`; false, after saying
// so once on the status line, when the desktop has no tray.
bool tray_start(window_handle client);
void tray_stop();
// The menu's next run: the earliest next run of the enabled events.
void tray_show_next(const std::vector<event_status>& statuses);
