// The plain-words reading of an event's schedule and the warnings about its
// action. The format counts months from 0 and weekdays from Monday = 0, and
// an hour without minutes is every minute of it; the words say what the
// agent will do, in the names people use, so that none of that surprises.
#include "event/schedule_words.h"

#include "event/flow_rows.h"
#include "event/world_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/os2svc.h"
#include "event/next_on_clock.h"

namespace {

const char* const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const weekday_names[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};
const char* const nth_names[6] = {"first", "second", "third", "fourth", "fifth", "last"};

// The values first..last that a set holds, bit i standing for value i + base.
std::vector<int> values_of(uint64_t set, int first, int last, int base) {
    std::vector<int> values;
    for (int v = first; v <= last; ++v)
        if (set >> (v - base) & 1) values.push_back(v);
    return values;
}

struct value_run {
    int first, last;
};

std::vector<value_run> runs_of(const std::vector<int>& values) {
    std::vector<value_run> runs;
    for (int v : values) {
        if (!runs.empty() && runs.back().last + 1 == v)
            runs.back().last = v;
        else
            runs.push_back({v, v});
    }
    return runs;
}

// "a", "a and b", "a, b and c" (or "or" for `last_word`).
std::string joined(const std::vector<std::string>& items, const char* last_word = "and") {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? std::string(" ") + last_word + " " : ", ";
        text += items[i];
    }
    return text;
}

// Values as a list in which three or more in a row read "a to b".
template <typename Name>
std::string values_text(const std::vector<int>& values, Name name) {
    std::vector<std::string> items;
    for (const value_run& run : runs_of(values)) {
        if (run.last - run.first >= 2) {
            items.push_back(name(run.first) + " to " + name(run.last));
            continue;
        }
        for (int v = run.first; v <= run.last; ++v) items.push_back(name(v));
    }
    return joined(items);
}

std::string number(int v) { return std::to_string(v); }

std::string clock_text(int hour, int minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

uint64_t minute_set(const event* ev) { return uint64_t(ev->minutes[1]) << 32 | ev->minutes[0]; }

// k when the minutes are 0, k, 2k, ... of every hour for a k that divides
// the hour (what "*/k" writes), else 0.
int minute_step(const std::vector<int>& minutes) {
    if (minutes.size() < 2 || minutes[0] != 0) return 0;
    const int step = minutes[1];
    if (60 % step != 0 || int(minutes.size()) != 60 / step) return 0;
    for (std::size_t i = 0; i < minutes.size(); ++i)
        if (minutes[i] != int(i) * step) return 0;
    return step;
}

std::string minutes_phrase(const std::vector<int>& minutes) {
    if (int step = minute_step(minutes)) return "every " + number(step) + " minutes";
    return std::string(minutes.size() == 1 ? "at minute " : "at minutes ") + values_text(minutes, number);
}

// When in the day: every minute, some minutes of every hour, every minute
// of some hours, or times of the day.
std::string time_phrase(const std::vector<int>& hours, const std::vector<int>& minutes) {
    constexpr std::size_t TIMES_LISTED_MOST = 6;
    if (hours.empty() && minutes.empty()) return "every minute";
    if (hours.empty()) return minutes_phrase(minutes) + (minute_step(minutes) ? "" : " of every hour");
    if (minutes.empty()) {
        std::vector<std::string> spans;
        for (const value_run& run : runs_of(hours))
            spans.push_back("from " + clock_text(run.first, 0) + " to " + clock_text(run.last, 59));
        return "every minute " + joined(spans);
    }
    if (hours.size() * minutes.size() <= TIMES_LISTED_MOST) {
        std::vector<std::string> times;
        for (int h : hours)
            for (int m : minutes) times.push_back(clock_text(h, m));
        return "at " + joined(times);
    }
    return minutes_phrase(minutes) + " of the hour" + (hours.size() == 1 ? " " : "s ") +
           values_text(hours, number);
}

std::string weekday_name(int day) { return weekday_names[day]; }
std::string month_name(int month) { return month_names[month]; }

// The alternatives that pick days: any of them picks a day.
std::vector<std::string> day_alternatives(const event* ev) {
    std::vector<std::string> alternatives;
    if (ev->day_kind == DAY_OF_WEEK) {
        std::vector<int> days = values_of(ev->days, 0, 6, 0);
        if (!days.empty()) alternatives.push_back(values_text(days, weekday_name));
    } else {
        std::vector<int> days = values_of(ev->days, 1, 31, 1);
        if (!days.empty())
            alternatives.push_back(std::string(days.size() == 1 ? "on day " : "on days ") +
                                   values_text(days, number) + " of the month");
    }
    for (int k : values_of(ev->days_from_end, 0, 30, 0))
        alternatives.push_back(k == 0 ? std::string("on the last day of the month")
                               : k == 1
                                   ? std::string("on the day before the last day of the month")
                                   : "on the day " + number(k) + " days before the last day of the month");
    std::vector<std::string> nths;
    for (int day = 0; day < 7; ++day)
        for (int n = 0; n < 6; ++n)
            if (ev->nth_weekdays[day] >> n & 1)
                nths.push_back(std::string(nth_names[n]) + " " + weekday_names[day]);
    if (!nths.empty()) alternatives.push_back("on the " + joined(nths, "or") + " of the month");
    return alternatives;
}

std::string years_phrase(const event* ev) {
    std::vector<std::string> items;
    const year_range* years = event_years_of(ev);
    for (int i = 0; i < ev->year_count; ++i) {
        const int first = years[i].first, last = years[i].last;
        if (last - first >= 2)
            items.push_back(number(first) + " to " + number(last));
        else
            for (int year = first; year <= last; ++year) items.push_back(number(year));
    }
    const bool one = items.size() == 1 && years[0].first == years[0].last;
    return std::string(one ? " in the year " : " in the years ") + joined(items);
}

// Which set of the event names only values that never come, or null.
const char* impossible_set(const event* ev) {
    if (ev->months != 0 && values_of(ev->months, 0, 11, 0).empty()) return "month";
    if (ev->hours != 0 && values_of(ev->hours, 0, 23, 0).empty()) return "hour";
    if (minute_set(ev) != 0 && values_of(minute_set(ev), 0, 59, 0).empty()) return "minute";
    bool any_day_set = ev->days != 0 || ev->days_from_end != 0;
    for (uint8_t nth : ev->nth_weekdays) any_day_set = any_day_set || nth != 0;
    if (any_day_set && day_alternatives(ev).empty()) return "day";
    return nullptr;
}

bool is_shell(const std::string& program) {
    static const char* const shells[] = {"sh",  "bash", "dash", "zsh",  "ksh",    "mksh",
                                         "ash", "fish", "csh",  "tcsh", "busybox"};
    const std::size_t slash = program.rfind('/');
    const std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
    for (const char* shell : shells)
        if (base == shell) return true;
    return false;
}

bool has_shell_syntax(const std::string& word) {
    return word.find_first_of("|<>;$`*?[") != std::string::npos || word.find("&&") != std::string::npos;
}

// What the rows of the event's own world change of when it runs: its zone,
// its skips and its pause, and its retries ("" for an event without them).
std::string world_phrase(const event* ev) {
    if (!ev->has_extras) return "";
    const event_world w = event_world_of(ev);
    std::string text;
    if (w.zone != nullptr) text += std::string(" on the clock of ") + w.zone;
    if (w.skip_days > 0)
        text += ", skipping " + std::to_string(w.skip_days) + (w.skip_days == 1 ? " day" : " days");
    if (w.skip_once > 0)
        text +=
            ", skipping " + std::to_string(w.skip_once) + (w.skip_once == 1 ? " occurrence" : " occurrences");
    if (w.paused_until != PAUSE_NONE) {
        char until[WORLD_MINUTE_SIZE];
        world_format_minute(until, w.paused_until);
        text += std::string(", paused until ") + until;
    }
    if (w.retry_count > 0)
        text += ", retried " + std::to_string(w.retry_count) + (w.retry_count == 1 ? " time " : " times ") +
                std::to_string(w.retry_minutes) + " min apart when it fails";
    return text + flow_phrase(ev);
}

}  // namespace

std::string schedule_words(const event* ev) {
    // An event that only follows another or runs at start: no time phrase.
    if (flow_without_clock(ev)) {
        std::string text = flow_only_at_words(ev) + world_phrase(ev);
        if (text.rfind(", ", 0) == 0) text.erase(0, 2);
        return text + (ev->disabled ? " (disabled)" : "");
    }
    if (const char* set = impossible_set(ev))
        return std::string("never: no ") + set + " in its " + set + " set comes in a calendar";
    const std::vector<int> hours = values_of(ev->hours, 0, 23, 0);
    const std::vector<int> minutes = values_of(minute_set(ev), 0, 59, 0);
    std::string text = time_phrase(hours, minutes);
    const std::vector<std::string> days = day_alternatives(ev);
    if (days.empty())
        text += " every day";
    else
        text += ", " + joined(days, "or");
    const std::vector<int> months = values_of(ev->months, 0, 11, 0);
    if (!months.empty()) text += " in " + values_text(months, month_name);
    if (ev->year_count > 0) text += years_phrase(ev);
    text += world_phrase(ev);
    if (ev->disabled) text += " (disabled)";
    return text;
}

const char* action_warning(const event* ev) {
    const std::vector<std::string> words = svc_split_arguments(event_action_of(ev));
    if (words.empty()) return TEXT_NO_ACTION;
    // "env A=1 sh -c ..." runs a shell too: its program is the first word
    // after env's options and settings.
    std::size_t program = 0;
    if (words[0] == "env" || words[0] == "/usr/bin/env")
        while (program + 1 < words.size() &&
               (program == 0 || words[program][0] == '-' || words[program].find('=') != std::string::npos))
            ++program;
    if (is_shell(words[program])) return nullptr;
    for (std::size_t i = program; i < words.size(); ++i)
        if (has_shell_syntax(words[i])) return TEXT_NO_SHELL;
    return nullptr;
}

const char* schedule_warning(const event* ev, time_value now) {
    if (flow_without_clock(ev)) return flow_unused_times(ev) ? TEXT_TIMES_NOT_USED : nullptr;
    if (impossible_set(ev) != nullptr) return nullptr;
    for (time_clock clock : {CLOCK_STANDARD, CLOCK_LOCAL})
        if (next_occurrence_on(ev, now, clock) != TIME_NEVER) return nullptr;
    // Years before 1970 passed before any search starts: theirs is a last minute.
    const year_range* years = event_years_of(ev);
    for (int i = 0; i < ev->year_count; ++i)
        if (years[i].first < 1970) return TEXT_NO_MINUTE_LEFT;
    for (time_clock clock : {CLOCK_STANDARD, CLOCK_LOCAL})
        if (next_occurrence_on(ev, 0, clock) != TIME_NEVER) return TEXT_NO_MINUTE_LEFT;
    return TEXT_NO_DATE;
}
