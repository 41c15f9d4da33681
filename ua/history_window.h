// The history window (dialog 3): the recent runs of one event, newest first,
// and the output of the selected run as the log holds it.
#pragma once

#include <cstdint>

#include "ua/pm.h"

extern window_handle history_window;  // the open history window, or HWND_NONE

// Opens the history of the event `name` modally, owned by `owner`.
void ua_history(window_handle owner, const char* name);
// The same, with run `run_id` selected (the newest when it is not among the
// runs listed).
void ua_history_at(window_handle owner, const char* name, int64_t run_id);
msg_result HISTORY_WINPROC(window_handle window, uint16_t message, msg_param first, msg_param second);
