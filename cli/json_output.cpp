// The JSON forms of moments and events that list, show and next print.
#include <cstdio>

#include "cli/cli.h"
#include "cli/cli_json.h"
#include "event/day_forms.h"
#include "event/schedule_words.h"

namespace {

// The values first..last a set holds, bit i standing for value i + base,
// each as value + shown.
cli_json set_json(uint64_t set, int first, int last, int base, int shown = 0) {
    cli_json values = cli_json::array();
    // Bit v - base is tested, but v + shown is stored: for months (base 0, shown 1) bit 0 gives 1,
    // and for days (base 1, shown 0) bit 0 gives 1 too.
    for (int v = first; v <= last; ++v)
        if (set >> (v - base) & 1) values.push_back(v + shown);
    return values;
}

cli_json limit_json(int32_t minutes) { return minutes == LIMIT_NONE ? cli_json(nullptr) : cli_json(minutes); }

}  // namespace

cli_json cli_moment_json(time_value t, int32_t east) {
    // The offset is added in 64 bits and before the split into fields, so the text shows the clock
    // `east` seconds ahead of UTC. With t = 86400 and east = -12600 it reads
    // 1970-01-01T20:30:00-03:30.
    const broken_time bt = calendar_time(int64_t(t) + east);
    const int32_t offset = east < 0 ? -east : east;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes, bt.seconds, east < 0 ? '-' : '+', int(offset / 3600),
                  int(offset / 60 % 60));
    cli_json object;
    object["seconds"] = t;
    object["time"] = text;
    return object;
}

cli_json cli_event_json(const event* ev) {
    cli_json object;
    object["name"] = event_name_of(ev);
    object["action"] = event_action_of(ev);
    object["priority"] = {{"class", ev->priority_class}, {"value", ev->priority_value}};
    cli_json years = cli_json::array();
    for (int i = 0; i < ev->year_count; ++i)
        years.push_back({event_years_of(ev)[i].first, event_years_of(ev)[i].last});
    object["years"] = years;
    object["months"] = set_json(ev->months, 0, 11, 0, 1);
    // ev->days serves both month days and weekdays, and day_kind says which. At most one of "days"
    // and "weekdays" therefore has entries; the other is still written, as an empty array.
    object["days"] = ev->day_kind == DAY_OF_MONTH ? set_json(ev->days, 1, 31, 1) : cli_json::array();
    cli_json weekdays = cli_json::array();
    for (int day = 0; day < 7 && ev->day_kind == DAY_OF_WEEK; ++day)
        if (ev->days >> day & 1) weekdays.push_back(weekday_abbreviations[day]);
    object["weekdays"] = weekdays;
    object["days_from_end"] = set_json(ev->days_from_end, 0, 30, 0);
    cli_json nths = cli_json::array();
    day_forms_nth_weekdays(
        ev->nth_weekdays,
        [](const char* form, void* context) { static_cast<cli_json*>(context)->push_back(form); }, &nths);
    object["nth_weekdays"] = nths;
    object["hours"] = set_json(ev->hours, 0, 23, 0);
    // Minutes 0 to 31 are in word 0 and the rest in word 1, so minute 45 is bit 13 of minutes[1].
    // The upper word is widened before the shift because shifting a 32-bit value by 32 is
    // undefined.
    object["minutes"] = set_json(uint64_t(ev->minutes[1]) << 32 | ev->minutes[0], 0, 59, 0);
    object["deadline"] = limit_json(ev->deadline);
    object["timeout"] = limit_json(ev->timeout);
    object["disabled"] = ev->disabled;
    object["schedule"] = schedule_words(ev);
    return object;
}

void cli_print_json(const cli_json& value) { std::printf("%s\n", value.dump(2).c_str()); }
