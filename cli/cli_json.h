// The JSON that list, show and next print for scripts (through nlohmann-json):
// a moment as seconds and as ISO-8601 text with its offset, and an event's
// fields by name.
#pragma once

#include <nlohmann/json.hpp>

#include "common/timeconv.h"
#include "event/event.h"

using cli_json = nlohmann::ordered_json;

// {"seconds": t, "time": "YYYY-MM-DDTHH:MM:SS+HH:MM"}, the text on the
// clock whose offset east of UTC at t is `east`.
cli_json cli_moment_json(time_value t, int32_t east);
// The event's fields: name, action, priority, years, months (1 = January),
// days (1 to 31), weekdays ("Mon" to "Sun"), days_from_end, nth_weekdays,
// hours, minutes, deadline, timeout, disabled, and its schedule in words.
cli_json cli_event_json(const event* ev);
// Prints the JSON, indented, with a final newline.
void cli_print_json(const cli_json& value);
