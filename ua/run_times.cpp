// Next run times by the calendar search of event/, and the texts of times and
// durations for the panel, the history window and the dialog's preview.
#include "ua/run_times.h"

#include <cstdio>

#include "event/next_on_clock.h"

namespace {

const char* const weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Both the search and the time texts read this one value, so a change affects later calls only;
// strings already made keep the old clock.
time_clock shown_clock = CLOCK_STANDARD;  // set on the window thread, read there

}  // namespace

void run_times_use_clock(time_clock clock) { shown_clock = clock; }

std::vector<time_value> next_run_times(const event* ev, time_value from, int count) {
    std::vector<time_value> out;
    time_value t = from;
    // The cast keeps the comparison signed, so a zero or negative count gives an empty list.
    while (int(out.size()) < count) {
        // Each time found becomes the next starting point, so the loop advances only if the search
        // returns a time later than the one passed in.
        t = next_occurrence_on(ev, t, shown_clock);
        if (t == TIME_NEVER) break;
        out.push_back(t);
    }
    return out;
}

std::string run_time_text(time_value t) {
    broken_time bt = clock_time(t, shown_clock);
    char text[64];
    // The double modulo keeps the index within 0 to 6 even for a negative day: -1 gives -1, then
    // 6, "Sat".
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d",
                  weekday_names[(bt.day_of_week % 7 + 7) % 7], bt.year + 1900, bt.month + 1, bt.day_of_month,
                  bt.hours, bt.minutes);
    return text;
}

std::string stamp_text(time_value t) {
    broken_time bt = clock_time(t, shown_clock);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes, bt.seconds);
    return text;
}

std::string run_text(const run_record& run) {
    const run_words words = words_of_run(run);
    std::string text = stamp_text(run.start);
    if (words.duration != "-") text += ", " + words.duration;
    text += ", " + words.result;
    if (*words.by_hand) text += std::string(", ") + words.by_hand;
    return text;
}
