// The time texts of the commands: reading a time as people write it (next
// --from, pause --until, skip's days) and writing a run time ("Www
// YYYY-MM-DD HH:MM").
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "client/agent_client.h"
#include "common/os2svc.h"
#include "common/wall_clock.h"
#include "protocol/message.h"

namespace {

const char* const weekday_abbreviations[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Reads 1 to `most` decimal digits at *text into *value and moves past them.
bool read_digits(const char** text, int most, long long* value) {
    int count = 0;
    *value = 0;
    while (count < most && **text >= '0' && **text <= '9') {
        *value = *value * 10 + (**text - '0');
        ++*text;
        ++count;
    }
    return count > 0;
}

bool read_char(const char** text, char expected) {
    if (**text != expected) return false;
    ++*text;
    return true;
}

// "@" and a decimal count of seconds, optionally negative, nothing after it.
bool parse_seconds(const char* text, time_value* result) {
    bool negative = read_char(&text, '-');
    long long value = 0;
    if (!read_digits(&text, 18, &value) || *text != '\0') return false;
    *result = negative ? -value : value;
    return true;
}

struct date_fields {
    long long year, month, day, hour = 0, minute = 0, second = 0;
};

// "HH:MM[:SS]" at *text, to its end.
bool parse_clock_time(const char* text, date_fields* f) {
    if (!read_digits(&text, 2, &f->hour) || !read_char(&text, ':')) return false;
    if (!read_digits(&text, 2, &f->minute)) return false;
    if (read_char(&text, ':') && !read_digits(&text, 2, &f->second)) return false;
    return *text == '\0' && f->hour <= 23 && f->minute <= 59 && f->second <= 59;
}

// "YYYY-MM-DD", then nothing or a blank or T and "HH:MM[:SS]".
bool parse_fields(const char* text, date_fields* f) {
    if (!read_digits(&text, 4, &f->year) || !read_char(&text, '-')) return false;
    if (!read_digits(&text, 2, &f->month) || !read_char(&text, '-')) return false;
    if (!read_digits(&text, 2, &f->day)) return false;
    if (*text == '\0') return true;
    if (!read_char(&text, ' ') && !read_char(&text, 'T')) return false;
    return parse_clock_time(text, f);
}

// The fields are turned into calendar seconds and back: a date that does not
// exist (30 February) does not come back unchanged, and is refused.
bool calendar_of(const date_fields& f, int64_t* calendar) {
    if (f.month < 1 || f.month > 12 || f.day < 1) return false;
    broken_time bt = {};
    bt.seconds = int16_t(f.second);
    bt.minutes = int16_t(f.minute);
    bt.hours = int16_t(f.hour);
    bt.day_of_month = int16_t(f.day);
    bt.month = int16_t(f.month - 1);
    bt.year = int16_t(f.year - 1900);
    *calendar = calendar_seconds(bt);
    const broken_time back = calendar_time(*calendar);
    return back.month == bt.month && back.day_of_month == bt.day_of_month;
}

// "+90m", "+2h", "+3d": that long from now.
bool parse_offset(const char* text, time_value* seconds) {
    long long count = 0;
    if (!read_char(&text, '+') || !read_digits(&text, 6, &count)) return false;
    const long long unit = *text == 'm' ? 60 : *text == 'h' ? 3600 : *text == 'd' ? 86400 : 0;
    if (unit == 0 || text[1] != '\0') return false;
    *seconds = time_value(count * unit);
    return true;
}

constexpr int64_t DAY = 86400;

const char* const weekday_names[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                      "thursday", "friday", "saturday"};

// The start of the day a word names, counted from today's start: "today",
// "tomorrow", or a weekday's name, whole or its first three letters (the
// next such day after today). False for another word.
bool day_of_word(const std::string& word, int64_t today, int64_t* day) {
    if (strcasecmp(word.c_str(), "today") == 0) {
        *day = today;
        return true;
    }
    if (strcasecmp(word.c_str(), "tomorrow") == 0) {
        *day = today + DAY;
        return true;
    }
    for (int weekday = 0; weekday < 7; ++weekday) {
        const char* name = weekday_names[weekday];
        if (strcasecmp(word.c_str(), name) != 0 &&
            (word.size() != 3 || strncasecmp(word.c_str(), name, 3) != 0))
            continue;
        const int today_weekday = int(((today / DAY + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
        const int ahead = (weekday - today_weekday + 6) % 7 + 1;
        *day = today + ahead * DAY;
        return true;
    }
    return false;
}

int64_t start_of_day(int64_t calendar) { return calendar - ((calendar % DAY) + DAY) % DAY; }

}  // namespace

const char* const CLI_TIME_FORMS =
    "now, today, tomorrow, a weekday, HH:MM, +90m, +2h, +3d, YYYY-MM-DD[ HH:MM[:SS]] or @SECONDS";

bool cli_read_time(const char* text, time_value* value, bool* is_moment,
                   const std::function<int64_t()>& now_calendar) {
    *is_moment = true;
    if (text[0] == '@') return parse_seconds(text + 1, value);
    if (strcasecmp(text, "now") == 0) {
        *value = svc_time_now();
        return true;
    }
    if (time_value offset; parse_offset(text, &offset)) {
        *value = svc_time_now() + offset;
        return true;
    }
    *is_moment = false;
    date_fields f;
    if (std::isdigit(static_cast<unsigned char>(text[0])) && std::strchr(text, '-') != nullptr)
        return parse_fields(text, &f) && calendar_of(f, value);
    // A day's word with an optional "HH:MM[:SS]" after a blank, or the time
    // alone: its next coming on the clock.
    const char* blank = std::strchr(text, ' ');
    const std::string word = blank ? std::string(text, blank) : std::string(text);
    int64_t day = 0;
    const bool has_day = day_of_word(word, 0, &day);
    if (!has_day && blank) return false;
    if (has_day && blank && !parse_clock_time(blank + 1, &f)) return false;
    if (!has_day && !parse_clock_time(text, &f)) return false;
    const int64_t now = now_calendar();
    day_of_word(has_day ? word : "today", start_of_day(now), &day);
    *value = day + f.hour * 3600 + f.minute * 60 + f.second;
    if (!has_day && *value <= now - now % 60) *value += DAY;
    return true;
}

void cli_format_calendar(char* text, int64_t calendar) {
    broken_time bt = calendar_time(calendar);
    std::snprintf(text, CLI_RUN_TIME_SIZE, "%s %04d-%02d-%02d %02d:%02d",
                  weekday_abbreviations[(bt.day_of_week % 7 + 7) % 7], bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes);
}

void cli_format_run_time(char* text, time_value t, time_clock clock) {
    cli_format_calendar(text, t + clock_east(t, clock));
}

bool cli_take_agent_clock(time_clock* clock) {
    char tz[MESSAGE_SIZE];
    bool tz_set = false;
    if (agent_clock_zone(clock, tz, sizeof tz, &tz_set) == 0) return false;
    if (tz_set)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    return true;
}

void cli_format_stamp(char* text, time_value t, time_clock clock) {
    broken_time bt = clock_time(t, clock);
    std::snprintf(text, CLI_RUN_TIME_SIZE, "%04d-%02d-%02d %02d:%02d:%02d", bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes, bt.seconds);
}
