// Reading and writing the values of an event's own world as text.
#include "event/world_text.h"

#include <cstring>

#include "common/timeconv.h"

namespace {

// Exactly `digits` decimal digits (or 1 to `digits` when `exact` is false)
// at *text, from `least` to `most`; *text moves past them.
bool read_number(const char** text, int digits, bool exact, int least, int most, int* value) {
    int n = 0, count = 0;
    for (; count < digits && **text >= '0' && **text <= '9'; ++count, ++*text) n = n * 10 + (**text - '0');
    if (count == 0 || (exact && count != digits) || (**text >= '0' && **text <= '9')) return false;
    if (n < least || n > most) return false;
    *value = n;
    return true;
}

bool take(const char** text, char c) {
    if (**text != c) return false;
    ++*text;
    return true;
}

// The date at *text; *text moves past it.
bool read_date_at(const char** text, int32_t* day) {
    int year, month, mday;
    if (!read_number(text, 4, true, 1900, 9999, &year) || !take(text, '-') ||
        !read_number(text, 2, true, 1, 12, &month) || !take(text, '-') ||
        !read_number(text, 2, true, 1, 31, &mday))
        return false;
    const int64_t days = days_from_civil(year, month, mday);
    // A day past the month's end (February 30) comes out in the next month.
    if (calendar_time(days * 86400).day_of_month != mday) return false;
    *day = int32_t(days);
    return true;
}

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool world_read_date(const char* text, int32_t* day) { return read_date_at(&text, day) && *text == '\0'; }

bool world_read_minute(const char* text, int64_t* calendar) {
    int32_t day;
    int hour, minute;
    if (!read_date_at(&text, &day) || !take(&text, ' ') || !read_number(&text, 2, false, 0, 23, &hour) ||
        !take(&text, ':') || !read_number(&text, 2, true, 0, 59, &minute) || *text != '\0')
        return false;
    *calendar = int64_t(day) * 86400 + hour * 3600 + minute * 60;
    return true;
}

bool world_environment_valid(const char* row) {
    const bool bare = row[0] == '-' || row[0] == '+';
    const char* name = bare ? row + 1 : row;
    if (!is_name_start(*name)) return false;
    const char* at = name;
    while (is_name_char(*at)) ++at;
    return bare ? *at == '\0' : *at == '=';
}

bool world_directory_valid(const char* path) {
    return path[0] == '/' || (path[0] == '~' && (path[1] == '\0' || path[1] == '/'));
}

namespace {

// Digits of `value` (0 up) into text[0..count-1], the highest first.
void put_digits(char* text, int value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) text[i] = char('0' + value % 10);
}

}  // namespace

void world_format_date(char* text, int32_t day) {
    const broken_time t = calendar_time(int64_t(day) * 86400);
    put_digits(text, (t.year + 1900) % 10000, 4);
    text[4] = '-';
    put_digits(text + 5, t.month + 1, 2);
    text[7] = '-';
    put_digits(text + 8, t.day_of_month, 2);
    text[10] = '\0';
}

void world_format_minute(char* text, int64_t calendar) {
    world_format_date(text, int32_t(floor_div(calendar, 86400)));
    const broken_time t = calendar_time(calendar);
    text[10] = ' ';
    put_digits(text + 11, t.hours, 2);
    text[13] = ':';
    put_digits(text + 14, t.minutes, 2);
    text[16] = '\0';
}
