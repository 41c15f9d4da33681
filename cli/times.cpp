// The time texts of `next`: reading --from ("YYYY-MM-DD HH:MM[:SS]" in local
// standard time, or "@SECONDS") and writing a run time ("Www YYYY-MM-DD HH:MM").
#include <cstdio>

#include "cli/cli.h"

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

// The fields are converted and converted back: a moment that does not exist
// (30 February, hour 24) or lies outside what make_time handles does not come
// back unchanged, and is refused.
bool cli_parse_time(const char* text, time_value* result) {
    if (text[0] == '@') return parse_seconds(text + 1, result);
    date_fields f;
    if (!parse_fields(text, &f) || f.month < 1 || f.month > 12 || f.day < 1 || f.hour > 23 ||
        f.minute > 59 || f.second > 59)
        return false;
    broken_time bt = {};
    bt.seconds = int16_t(f.second);
    bt.minutes = int16_t(f.minute);
    bt.hours = int16_t(f.hour);
    bt.day_of_month = int16_t(f.day);
    bt.month = int16_t(f.month - 1);
    bt.year = int16_t(f.year - 1900);
    time_value t = make_time(bt);
    broken_time back = local_time(t);
    if (back.year != bt.year || back.month != bt.month || back.day_of_month != bt.day_of_month ||
        back.hours != bt.hours || back.minutes != bt.minutes || back.seconds != bt.seconds)
        return false;
    *result = t;
    return true;
}

void cli_format_run_time(char* text, time_value t) {
    broken_time bt = local_time(t);
    std::snprintf(text, CLI_RUN_TIME_SIZE, "%s %04d-%02d-%02d %02d:%02d",
                  weekday_abbreviations[(bt.day_of_week % 7 + 7) % 7], bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes);
}

void cli_format_stamp(char* text, time_value t) {
    broken_time bt = local_time(t);
    std::snprintf(text, CLI_RUN_TIME_SIZE, "%04d-%02d-%02d %02d:%02d:%02d", bt.year + 1900, bt.month + 1,
                  bt.day_of_month, bt.hours, bt.minutes, bt.seconds);
}
