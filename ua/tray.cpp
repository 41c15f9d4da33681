// The tray icon's menu and what it shows: the program's name as the tool
// tip, Open, the next run of all events, Quit.
#include "ua/tray.h"

#include <string>

#include "common/conditions.h"
#include "ua/agent_link.h"
#include "ua/run_times.h"

namespace {

const menu_entry tray_entries[] = {
    {TRAY_OPEN, "Open", nullptr, MIS_TEXT},
    {TRAY_NEXT, "No run due", nullptr, MIS_TEXT},
    {TRAY_QUIT, "Quit", nullptr, MIS_TEXT},
};

bool tray_shown = false;

}  // namespace

// The menu is made even where no tray shows it, so that it can be shown.
bool tray_start(window_handle client) {
    bool made = win_tray_create(client, "Skedo Scheduler", tray_entries, int(std::size(tray_entries)));
    tray_shown = made && win_tray_available();
    if (!tray_shown) {
        link_standing_notice("No system tray on this desktop: the window stays open.");
        return false;
    }
    win_tray_set_item(TRAY_NEXT, "No run due", false);
    return true;
}

void tray_stop() {
    win_tray_destroy();
    tray_shown = false;
}

void tray_show_next(const std::vector<event_status>& statuses) {
    const event_status* first = nullptr;
    for (const event_status& st : statuses)
        if (st.enabled && st.next != TIME_NEVER && (first == nullptr || st.next < first->next)) first = &st;
    std::string text =
        first ? "Next: " + std::string(first->name) + ", " + run_time_text(first->next) : "No run due";
    win_tray_set_item(TRAY_NEXT, text.c_str(), false);
}
