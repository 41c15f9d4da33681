// The time texts of `next`: reading --from ("YYYY-MM-DD HH:MM[:SS]" on a
// clock, or "@SECONDS") and writing a run time ("Www YYYY-MM-DD HH:MM").
#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"
#include "client/agent_client.h"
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
    long long year, month, day, hour, minute, second;
};

bool parse_fields(const char* text, date_fields* f) {
    f->second = 0;
    if (!read_digits(&text, 4, &f->year) || !read_char(&text, '-')) return false;
    if (!read_digits(&text, 2, &f->month) || !read_char(&text, '-')) return false;
    if (!read_digits(&text, 2, &f->day)) return false;
    if (!read_char(&text, ' ') && !read_char(&text, 'T')) return false;
    if (!read_digits(&text, 2, &f->hour) || !read_char(&text, ':')) return false;
    if (!read_digits(&text, 2, &f->minute)) return false;
    if (read_char(&text, ':') && !read_digits(&text, 2, &f->second)) return false;
    return *text == '\0';
}

}  // namespace

// The fields are turned into calendar seconds and back: a date that does not
// exist (30 February, hour 24) does not come back unchanged, and is refused.
bool cli_read_time(const char* text, time_value* value, bool* is_moment) {
    *is_moment = text[0] == '@';
    if (*is_moment) return parse_seconds(text + 1, value);
    date_fields f;
    if (!parse_fields(text, &f) || f.month < 1 || f.month > 12 || f.day < 1 || f.hour > 23 || f.minute > 59 ||
        f.second > 59)
        return false;
    broken_time bt = {};
    bt.seconds = int16_t(f.second);
    bt.minutes = int16_t(f.minute);
    bt.hours = int16_t(f.hour);
    bt.day_of_month = int16_t(f.day);
    bt.month = int16_t(f.month - 1);
    bt.year = int16_t(f.year - 1900);
    const int64_t calendar = calendar_seconds(bt);
    const broken_time back = calendar_time(calendar);
    if (back.month != bt.month || back.day_of_month != bt.day_of_month) return false;
    *value = calendar;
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
