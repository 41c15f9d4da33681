// Time values and their calendar form in local standard time: the zone's
// standard offset (cached per TZ text), the proleptic Gregorian breakdown, the
// Julian day number, the inverse conversion and the date and time texts, which
// can follow the wall clock instead.
#include "common/timeconv.h"

#include "common/wall_clock.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <unistd.h>

const char* const month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int32_t DAY_NUMBER_1970 = 2440587;  // Julian day number of 1 January 1970

// ---- Time-zone offset -----------------------------------------------------------

// TZ is fixed for the agent, but tests change it: each thread keeps the TZ it
// saw last with its offset, and reads the offset again whenever the text of
// TZ (or its presence) differs. The C library's zone state is read under one
// lock, so that no two threads set it up at once.
struct zone_seen {
    bool known = false;
    const char* tz = nullptr;  // where TZ's text lay
    std::string text;
    int32_t offset = 0;
    // Where TZ's entry lay in the environment: setenv and unsetenv replace,
    // move or append entries but never rewrite one, so while the same array
    // holds the same entry there, TZ is what it was (a look that costs far
    // less than getenv's walk over the whole environment).
    char** environment = nullptr;
    long slot = -1;  // -1: TZ was not set
    const char* entry = nullptr;
};

void remember_slot(zone_seen& seen, const char* tz) {
    seen.environment = environ;
    seen.slot = -1;
    if (tz == nullptr || environ == nullptr) return;
    for (long i = 0; environ[i] != nullptr; ++i)
        if (environ[i] + 3 == tz) {
            seen.slot = i;
            seen.entry = environ[i];
            return;
        }
}

std::mutex zone_lock;

// ---- Civil calendar (proleptic Gregorian) ----------------------------------------

struct civil_date {
    int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};

int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Counts in 400-year eras that start on 1 March, so the leap day is the last
// day of its year.
constexpr int64_t civil_days(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

civil_date civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

// The local moments a broken_time can hold: its year field is 16 bits.
constexpr int64_t FIRST_LOCAL = civil_days(1900 + INT16_MIN, 1, 1) * SECONDS_PER_DAY;
constexpr int64_t LAST_LOCAL = civil_days(1900 + INT16_MAX, 12, 31) * SECONDS_PER_DAY + SECONDS_PER_DAY - 1;

// t less the offset, held to the range of a broken_time.
int64_t local_seconds(time_value t, int32_t offset) {
    int64_t s;
    if (__builtin_sub_overflow(t, int64_t(offset), &s)) s = offset > 0 ? INT64_MIN : INT64_MAX;
    if (s < FIRST_LOCAL) return FIRST_LOCAL;
    if (s > LAST_LOCAL) return LAST_LOCAL;
    return s;
}

bool time_of_day_valid(const broken_time& bt) {
    return bt.seconds >= 0 && bt.seconds <= 59 && bt.minutes >= 0 && bt.minutes <= 59 && bt.hours >= 0 &&
           bt.hours <= 23;
}

int32_t seconds_of_day(const broken_time& bt) { return bt.hours * 3600 + bt.minutes * 60 + bt.seconds; }

// ---- Texts -------------------------------------------------------------------------

constexpr std::size_t DATE_SIZE = 12;
constexpr std::size_t TIME_SIZE = 9;

struct text_buffer {
    char text[40];  // room for any year a broken_time holds
};

int full_year(const broken_time& bt) { return bt.year + 1900; }

text_buffer date_text(const broken_time& bt) {
    text_buffer b;
    std::snprintf(b.text, sizeof b.text, "%02d-%s-%02d", bt.day_of_month, month_abbreviations[bt.month],
                  full_year(bt));
    return b;
}

text_buffer time_text(const broken_time& bt) {
    text_buffer b;
    std::snprintf(b.text, sizeof b.text, "%02d:%02d:%02d", bt.hours, bt.minutes, bt.seconds);
    return b;
}

// The caller's buffer has the documented size, so a year past 9999 is cut
// rather than written beyond it.
void copy_cut(char* out, std::size_t size, const text_buffer& b) {
    const std::size_t n = std::min(std::strlen(b.text), size - 1);
    std::memcpy(out, b.text, n);
    out[n] = '\0';
}

}  // namespace

int64_t days_from_civil(int64_t year, int month, int day) { return civil_days(year, month, day); }

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool zone_text_changed(zone_text* seen) {
    const char* tz = std::getenv("TZ");
    if (seen->known && seen->tz_set == (tz != nullptr) && (tz == nullptr || seen->text == tz)) return false;
    tzset();
    seen->known = true;
    seen->tz_set = tz != nullptr;
    seen->text = tz != nullptr ? tz : "";
    return true;
}

int32_t time_zone_offset() {
    thread_local zone_seen seen;
    if (seen.slot >= 0 && environ == seen.environment && environ[seen.slot] == seen.entry) return seen.offset;
    const char* tz = std::getenv("TZ");
    if (seen.known && tz == seen.tz && (tz == nullptr || std::strcmp(tz, seen.text.c_str()) == 0)) {
        remember_slot(seen, tz);
        return seen.offset;
    }
    remember_slot(seen, tz);
    std::lock_guard<std::mutex> hold(zone_lock);
    tzset();
    seen.known = true;
    seen.tz = tz;
    seen.text = tz != nullptr ? tz : "";
    // `timezone` is the standard offset west of UTC; `daylight` is ignored.
    seen.offset = int32_t(timezone);
    return seen.offset;
}

broken_time local_time(time_value t) { return calendar_time(local_seconds(t, time_zone_offset())); }

calendar_minute local_minute_at(time_value t, int32_t offset) {
    const int64_t s = local_seconds(t, offset);
    const int64_t days = floor_div(s, SECONDS_PER_DAY);
    const int second_of_day = int(s - days * SECONDS_PER_DAY);
    const civil_date date = civil_from_days(days);
    return {int(date.year), date.month - 1, date.day, second_of_day / 3600, second_of_day / 60 % 60};
}

broken_time clock_time(time_value t, time_clock clock) {
    return clock == CLOCK_LOCAL ? wall_time(t) : local_time(t);
}

int64_t calendar_seconds(const broken_time& bt) {
    return civil_days(bt.year + 1900, bt.month + 1, bt.day_of_month) * SECONDS_PER_DAY + seconds_of_day(bt);
}

// Everything comes from the one count of seconds, so the fields agree.
broken_time calendar_time(int64_t seconds) {
    const int64_t s = std::clamp(seconds, FIRST_LOCAL, LAST_LOCAL);
    const int64_t days = floor_div(s, SECONDS_PER_DAY);
    const int64_t second_of_day = s - days * SECONDS_PER_DAY;
    const civil_date date = civil_from_days(days);

    broken_time bt{};
    bt.seconds = int16_t(second_of_day % 60);
    bt.minutes = int16_t(second_of_day / 60 % 60);
    bt.hours = int16_t(second_of_day / 3600);
    bt.day_of_month = int16_t(date.day);
    bt.month = int16_t(date.month - 1);
    bt.year = int16_t(date.year - 1900);
    bt.day_of_week = int16_t(floor_mod(days + 4, 7));  // 1 January 1970 was a Thursday
    bt.day_of_year = int16_t(days - civil_days(date.year, 1, 1));
    bt.daylight = 0;
    return bt;
}

// Meeus's Julian day formula. It counts Gregorian dates from 1582 on, and the
// accepted years (1901 to 11900) keep both products positive, so truncation is
// the floor the formula wants.
int32_t day_number(const broken_time& bt) {
    if (bt.day_of_month < 1 || bt.day_of_month > 31 || bt.month < 0 || bt.month > 11 || bt.year < 1 ||
        bt.year > 10000)
        return -1;
    int32_t y = bt.year + 1900;
    int32_t m = bt.month + 1;
    if (m <= 2) {  // January and February count as months 13 and 14 of the year before
        y -= 1;
        m += 12;
    }
    const int32_t a = y / 100;
    const int32_t b = 2 - a + a / 4;
    const int32_t d = b + int32_t(365.25 * y) + int32_t(30.6001 * (m + 1)) + bt.day_of_month;
    return d + 1720994;
}

int32_t day_seconds(const broken_time& bt) {
    const int32_t offset = time_zone_offset();
    if (!time_of_day_valid(bt)) return -1;
    return seconds_of_day(bt) + offset;
}

// Checks the time fields itself instead of taking -1 from day_seconds as the
// error: east of UTC, 00:59:59 at offset -3600 is a valid -1 seconds of day.
time_value make_time(const broken_time& bt) {
    const int32_t days = day_number(bt);
    if (days == -1 || !time_of_day_valid(bt)) return -1;
    return int64_t(days - DAY_NUMBER_1970) * SECONDS_PER_DAY + seconds_of_day(bt) + time_zone_offset();
}

void format_date(char* text, time_value t, time_clock clock) {
    copy_cut(text, DATE_SIZE, date_text(clock_time(t, clock)));
}

void format_time(char* text, time_value t, time_clock clock) {
    copy_cut(text, TIME_SIZE, time_text(clock_time(t, clock)));
}

// One breakdown for both halves, so date and time are of the same moment.
void format_date_time(char* text, time_value t, time_clock clock) {
    const broken_time bt = clock_time(t, clock);
    copy_cut(text, DATE_SIZE, date_text(bt));
    const std::size_t n = std::strlen(text);
    text[n] = ' ';
    copy_cut(text + n + 1, TIME_SIZE, time_text(bt));
}
