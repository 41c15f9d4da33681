// Reading time zones: the compiled files of the system's zone data (a header,
// the moments of change with the type of time each begins, the types, and a
// POSIX rule string for the times after the last change) and POSIX rule
// strings themselves, kept in one table by their text.
#include "common/zone_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/os2svc.h"

namespace {

constexpr int64_t DAY = 86400;
constexpr std::size_t ZONE_FILE_MOST = 1 << 20;  // the largest zone file is under 4 KiB
constexpr int64_t RULE_TIME_MOST = 167 * 3600;   // a rule's time of day may run past the day

// A date of a POSIX rule: Jn (1..365, February 29 never counted), n (0..365),
// or Mm.w.d (month 1..12, week 1..5 with 5 the last, weekday 0 = Sunday).
struct rule_date {
    char form;  // 'J', 'n' or 'M'
    int day, month, week, weekday;
    int64_t time;  // seconds after midnight of the local time in force
};

struct posix_rule {
    int32_t std_east = 0;
    bool has_daylight = false;
    int32_t daylight_east = 0;
    rule_date start{}, end{};
};

}  // namespace

struct zone_rules {
    std::vector<int64_t> changes;  // moments of change, ascending
    std::vector<uint8_t> change_types;
    std::vector<zone_state> types;
    bool has_rule = false;  // the rule applies after the last change (or always)
    posix_rule rule;
};

namespace {

// ---- POSIX rule strings ---------------------------------------------------------------

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A zone abbreviation: three or more letters, or "<...>" of letters, digits,
// '+' and '-'.
bool read_abbreviation(const char** at) {
    const char* p = *at;
    if (*p == '<') {
        const char* start = ++p;
        while (is_alpha(*p) || is_digit(*p) || *p == '+' || *p == '-') ++p;
        if (*p != '>' || p - start < 3) return false;
        *at = p + 1;
        return true;
    }
    while (is_alpha(*p)) ++p;
    if (p - *at < 3) return false;
    *at = p;
    return true;
}

// "[+-]h[hh][:mm[:ss]]" as seconds; hours up to `most_hours`.
bool read_clock_time(const char** at, int most_hours, int64_t* seconds) {
    const char* p = *at;
    int sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    if (!is_digit(*p)) return false;
    int64_t hours = 0;
    for (int digits = 0; is_digit(*p); ++digits, ++p) {
        if (digits == 3) return false;
        hours = hours * 10 + (*p - '0');
    }
    if (hours > most_hours) return false;
    int64_t value = hours * 3600;
    for (int64_t unit = 60; *p == ':' && unit >= 1; unit /= 60) {
        ++p;
        if (!is_digit(p[0]) || !is_digit(p[1])) return false;
        const int part = (p[0] - '0') * 10 + (p[1] - '0');
        if (part > 59) return false;
        value += part * unit;
        p += 2;
    }
    *seconds = sign * value;
    *at = p;
    return true;
}

bool read_small_number(const char** at, int lowest, int highest, int* value) {
    const char* p = *at;
    if (!is_digit(*p)) return false;
    int n = 0;
    for (; is_digit(*p); ++p) {
        n = n * 10 + (*p - '0');
        if (n > highest) return false;
    }
    if (n < lowest) return false;
    *value = n;
    *at = p;
    return true;
}

bool read_rule_date(const char** at, rule_date* date) {
    const char* p = *at;
    *date = {};
    date->time = 2 * 3600;
    if (*p == 'J') {
        ++p;
        date->form = 'J';
        if (!read_small_number(&p, 1, 365, &date->day)) return false;
    } else if (*p == 'M') {
        ++p;
        date->form = 'M';
        if (!read_small_number(&p, 1, 12, &date->month) || *p++ != '.') return false;
        if (!read_small_number(&p, 1, 5, &date->week) || *p++ != '.') return false;
        if (!read_small_number(&p, 0, 6, &date->weekday)) return false;
    } else {
        date->form = 'n';
        if (!read_small_number(&p, 0, 365, &date->day)) return false;
    }
    if (*p == '/') {
        ++p;
        if (!read_clock_time(&p, 167, &date->time) || date->time < -RULE_TIME_MOST) return false;
    }
    *at = p;
    return true;
}

// "std offset [dst [offset] [,start[/time],end[/time]]]"; a daylight name
// without rules takes the rules of the United States, as the C library does.
bool parse_posix_rule(const char* text, posix_rule* rule) {
    const char* p = text;
    int64_t west = 0;
    if (!read_abbreviation(&p) || !read_clock_time(&p, 24, &west)) return false;
    rule->std_east = int32_t(-west);
    if (*p == '\0') return true;
    if (!read_abbreviation(&p)) return false;
    rule->has_daylight = true;
    rule->daylight_east = rule->std_east + 3600;
    if (*p != '\0' && *p != ',') {
        if (!read_clock_time(&p, 24, &west)) return false;
        rule->daylight_east = int32_t(-west);
    }
    if (*p == '\0') {
        rule->start = {'M', 0, 3, 2, 0, 2 * 3600};
        rule->end = {'M', 0, 11, 1, 0, 2 * 3600};
        return true;
    }
    if (*p++ != ',' || !read_rule_date(&p, &rule->start) || *p++ != ',' || !read_rule_date(&p, &rule->end))
        return false;
    return *p == '\0';
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(int64_t year, int month) {
    static constexpr int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return LENGTHS[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// Days since 1970-01-01 of the rule's date in `year`.
int64_t rule_day(int64_t year, const rule_date& date) {
    const int64_t first = days_from_civil(year, 1, 1);
    if (date.form == 'J') return first + date.day - 1 + (is_leap(year) && date.day >= 60 ? 1 : 0);
    if (date.form == 'n') return first + date.day;
    const int64_t month_first = days_from_civil(year, date.month, 1);
    const int64_t weekday_first = ((month_first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    int64_t day = month_first + (date.weekday - weekday_first + 7) % 7 + 7 * (date.week - 1);
    while (day >= month_first + month_length(year, date.month)) day -= 7;
    return day;
}

zone_state rule_state(const posix_rule& rule, time_value t) {
    const zone_state standard{rule.std_east, false};
    if (!rule.has_daylight) return standard;
    const zone_state daylight{rule.daylight_east, true};
    // The changes of the years around t; the latest at or before t rules.
    const int64_t year = calendar_time(t).year + 1900;
    time_value latest = INT64_MIN;
    zone_state state = standard;
    for (int64_t y = year - 1; y <= year + 1; ++y) {
        const time_value start = rule_day(y, rule.start) * DAY + rule.start.time - rule.std_east;
        const time_value end = rule_day(y, rule.end) * DAY + rule.end.time - rule.daylight_east;
        if (start <= t && start > latest) latest = start, state = daylight;
        if (end <= t && end > latest) latest = end, state = standard;
    }
    return state;
}

// ---- Compiled zone files -----------------------------------------------------------------

struct byte_reader {
    const unsigned char* at;
    const unsigned char* end;
    bool take(std::size_t n) {
        if (std::size_t(end - at) < n) return false;
        at += n;
        return true;
    }
};

int64_t big_endian(const unsigned char* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    if (bytes == 4) return int32_t(uint32_t(value));
    return int64_t(value);
}

struct file_header {
    char version;
    uint32_t isut, isstd, leap, times, types, chars;
};

bool read_header(byte_reader* r, file_header* h) {
    const unsigned char* p = r->at;
    if (!r->take(44) || std::memcmp(p, "TZif", 4) != 0) return false;
    h->version = char(p[4]);
    uint32_t* counts[] = {&h->isut, &h->isstd, &h->leap, &h->times, &h->types, &h->chars};
    for (int i = 0; i < 6; ++i) *counts[i] = uint32_t(big_endian(p + 20 + 4 * i, 4) & 0xffffffff);
    return h->types >= 1 && h->types <= 256 && h->times <= 100000 && h->chars <= 100000 && h->leap <= 100000;
}

std::size_t data_size(const file_header& h, int time_bytes) {
    return std::size_t(h.times) * (time_bytes + 1) + std::size_t(h.types) * 6 + h.chars +
           std::size_t(h.leap) * (time_bytes + 4) + h.isstd + h.isut;
}

bool read_data(byte_reader* r, const file_header& h, int time_bytes, zone_rules* zone) {
    const unsigned char* p = r->at;
    if (!r->take(data_size(h, time_bytes))) return false;
    zone->changes.resize(h.times);
    zone->change_types.resize(h.times);
    for (uint32_t i = 0; i < h.times; ++i) zone->changes[i] = big_endian(p + i * time_bytes, time_bytes);
    p += std::size_t(h.times) * time_bytes;
    for (uint32_t i = 0; i < h.times; ++i) {
        if (p[i] >= h.types) return false;
        zone->change_types[i] = p[i];
    }
    p += h.times;
    zone->types.resize(h.types);
    for (uint32_t i = 0; i < h.types; ++i, p += 6) zone->types[i] = {int32_t(big_endian(p, 4)), p[4] != 0};
    return std::is_sorted(zone->changes.begin(), zone->changes.end());
}

// Version 1 files hold 32-bit moments only; later ones follow them with
// 64-bit moments and the rule for the times after the last change.
bool parse_zone_file(const std::vector<unsigned char>& bytes, zone_rules* zone) {
    byte_reader r{bytes.data(), bytes.data() + bytes.size()};
    file_header h;
    if (!read_header(&r, &h)) return false;
    if (h.version == '\0') return read_data(&r, h, 4, zone);
    if (!r.take(data_size(h, 4)) || !read_header(&r, &h) || !read_data(&r, h, 8, zone)) return false;
    if (r.end - r.at < 2 || *r.at != '\n') return true;
    const auto* start = reinterpret_cast<const char*>(r.at + 1);
    const auto* stop = static_cast<const char*>(std::memchr(start, '\n', std::size_t(r.end - r.at - 1)));
    if (stop == nullptr || stop == start) return true;
    zone->has_rule = parse_posix_rule(std::string(start, stop).c_str(), &zone->rule);
    return true;
}

// A name of the zone data: letters, digits and "/_+-.", no part that climbs
// out of the data's folder.
bool is_zone_name(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 99 || text[0] == '/' || text[0] == '.') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (!is_alpha(*p) && !is_digit(*p) && !std::strchr("/_+-.", *p)) return false;
    return std::strstr(text, "..") == nullptr && std::strstr(text, "/.") == nullptr;
}

bool load_zone_file(const char* name, zone_rules* zone) {
    if (!is_zone_name(name)) return false;
    const char* folder = std::getenv("TZDIR");
    const std::string path =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") + "/" + name;
    std::FILE* file = svc_fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<unsigned char> bytes(ZONE_FILE_MOST + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got > ZONE_FILE_MOST) return false;
    bytes.resize(got);
    return parse_zone_file(bytes, zone);
}

std::unique_ptr<zone_rules> load_zone(const char* text) {
    auto zone = std::make_unique<zone_rules>();
    if (load_zone_file(text, zone.get())) return zone;
    zone = std::make_unique<zone_rules>();
    if (std::strlen(text) <= 99 && parse_posix_rule(text, &zone->rule)) {
        zone->has_rule = true;
        return zone;
    }
    return nullptr;
}

struct zone_table {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<zone_rules>> zones;
};

zone_table& zones() {
    static zone_table table;
    return table;
}

}  // namespace

const zone_rules* zone_find(const char* text) {
    zone_table& table = zones();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.zones.find(text);
    if (found != table.zones.end()) return found->second.get();
    if (table.zones.size() >= std::size_t(ZONES_MOST)) return nullptr;
    // Unknown texts are not kept, so that they cannot fill the table.
    std::unique_ptr<zone_rules> zone = load_zone(text);
    if (zone == nullptr) return nullptr;
    return table.zones.emplace(text, std::move(zone)).first->second.get();
}

zone_state zone_state_at(const zone_rules* zone, time_value t) {
    const auto& changes = zone->changes;
    if (changes.empty() || t >= changes.back()) {
        if (zone->has_rule) return rule_state(zone->rule, t);
        if (changes.empty()) return zone->types[0];
        return zone->types[zone->change_types.back()];
    }
    if (t < changes.front()) return zone->types[0];
    const std::size_t at =
        std::size_t(std::upper_bound(changes.begin(), changes.end(), t) - changes.begin()) - 1;
    return zone->types[zone->change_types[at]];
}
