// The event dialog (dialog 2): shows one event in its controls and turns the
// controls back into an event that Done sends to the agent.
#pragma once

#include <cstdint>

#include "event/event.h"
#include "ua/pm.h"

// One group of day check boxes: the group box is first - 1, the boxes first to
// first + count - 1, and first + 90 the button that switches to the other group.
struct day_group {
    int16_t first;
    int16_t count;
};

extern window_handle event_dialog;    // the open event dialog
extern event* edit_event;             // the event Modify shows; null for Create
extern const day_group day_groups[];  // days of the month, days of the week, then {0, 0}

msg_result EVENT_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second);
// Shows and enables the day group whose first box is `first_id`, hides and
// disables the other. The dialog is in days-of-the-month mode exactly when box
// 301 is enabled.
void dlg_show_days(int16_t first_id);
// Shows edit_event in the controls.
void dlg_fill();
// Checks the required fields and the minutes of a ticked deadline or timeout,
// builds the event from the controls and sends it (add for Create, modify for
// Modify) off the window thread. Non-zero when it was sent; the agent's answer comes back to the dialog as WM_AGENT_DONE,
// which closes it when the agent accepted the event.
int16_t dlg_apply();
