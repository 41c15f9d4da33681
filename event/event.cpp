// The process-wide event builder and event_make, which copies the builder into
// one heap block: the fixed fields, the year ranges, the name, the action.
#include "event/event.h"

#include <cstdint>
#include <cstring>

#include "common/alloc.h"

namespace {

constexpr int YEAR_TABLE_STEP = 5;  // the year table grows this many ranges at a time
// The record counts its ranges in 16 bits; a table this full takes no more.
constexpr int16_t YEAR_TABLE_MAX = INT16_MAX;

struct event_builder {
    char name[EVENT_TEXT_SIZE];
    char action[EVENT_TEXT_SIZE];
    year_range* years;  // kept from one event to the next, never released
    int16_t year_count;
    int year_capacity;  // in ranges
    uint16_t months;
    int16_t day_kind;
    uint32_t days;
    uint32_t days_from_end;
    uint8_t nth_weekdays[7];
    uint32_t hours;
    uint32_t minutes[2];
    int8_t priority_class;
    int8_t priority_value;
    int16_t action_type;
    bool disabled;
    int32_t deadline = LIMIT_NONE;
    int32_t timeout = LIMIT_NONE;
};

// One builder per thread: the desktop program unpacks replies on its request
// threads while its window builds an event.
thread_local event_builder builder;

// Copies at most 99 bytes and a NUL: longer texts are cut, never overrun.
void copy_text(char* to, const char* from) {
    std::size_t length = event_text_kept(from);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// Extend: widen every range that the new one overlaps. Returns true when some
// range now covers the new one, which then needs no place of its own.
bool extend_years(int16_t first, int16_t last) {
    for (int16_t i = 0; i < builder.year_count; ++i) {
        year_range& r = builder.years[i];
        if (first < r.first && r.first <= last) r.first = first;
        if (first <= r.last && r.last < last) r.last = last;
        if (r.first <= first && last <= r.last) return true;
    }
    return false;
}

// Insert: keep the table sorted by moving up every range not wholly below.
void insert_year(int16_t first, int16_t last) {
    if (builder.year_count == YEAR_TABLE_MAX) return;
    if (builder.year_count == builder.year_capacity) {
        int capacity = builder.year_capacity + YEAR_TABLE_STEP;
        // On failure this raises, leaving the table, count and capacity as they were.
        builder.years = static_cast<year_range*>(
            named_realloc("event_year", "year table", builder.years, sizeof(year_range) * capacity));
        builder.year_capacity = capacity;
    }
    int16_t place = builder.year_count;
    while (place > 0 && builder.years[place - 1].last >= first) {
        builder.years[place] = builder.years[place - 1];
        --place;
    }
    builder.years[place] = {first, last};
    ++builder.year_count;
}

// Join: merge neighbours that overlap or adjoin, which extending can leave.
void join_years() {
    int16_t j = 0;
    while (j < builder.year_count - 1) {
        year_range& r = builder.years[j];
        const year_range& next = builder.years[j + 1];
        if (next.first - 1 <= r.last) {
            if (next.last > r.last) r.last = next.last;
            std::memmove(&builder.years[j + 1], &builder.years[j + 2],
                         sizeof(year_range) * (builder.year_count - j - 2));
            --builder.year_count;
        } else {
            ++j;
        }
    }
}

}  // namespace

// A byte 10xxxxxx continues a UTF-8 character; a lead byte starts at most
// four. Text that is no UTF-8 loses at most three bytes more than before.
std::size_t event_text_kept(const char* text, std::size_t most) {
    std::size_t length = strnlen(text, most);
    if (length < most || text[length] == '\0') return length;
    auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    if (!continues(length)) return length;
    std::size_t start = length;
    while (start > 0 && length - start < 3 && continues(start)) --start;
    return continues(start) ? length : start;  // no lead byte near: not UTF-8, cut where it was
}

void event_reset() {
    builder.name[0] = '\0';
    builder.action[0] = '\0';
    builder.year_count = 0;
    builder.months = 0;
    builder.day_kind = DAY_OF_MONTH;
    builder.days = 0;
    builder.days_from_end = 0;
    std::memset(builder.nth_weekdays, 0, sizeof builder.nth_weekdays);
    builder.hours = 0;
    builder.minutes[0] = builder.minutes[1] = 0;
    builder.priority_class = 0;
    builder.priority_value = 0;
    builder.action_type = ACTION_RUN;
    builder.disabled = false;
    builder.deadline = LIMIT_NONE;
    builder.timeout = LIMIT_NONE;
}

void event_name(const char* name) { copy_text(builder.name, name); }

void event_action(const char* action) { copy_text(builder.action, action); }

void event_action_type(int16_t type) { builder.action_type = type; }

void event_priority(int16_t priority_class, int16_t priority_value) {
    builder.priority_class = static_cast<int8_t>(priority_class & 0xFF);
    builder.priority_value = static_cast<int8_t>(priority_value & 0xFF);
}

// The set operations accept every value that has a bit in its set, real or
// not (month 12 matches nothing but is kept); others are ignored.
void event_month(int month) {
    if (month >= 0 && month < 16) builder.months |= uint16_t(1u << month);
}

void event_mday(int day) {
    if (day < 1 || day > 32) return;
    builder.day_kind = DAY_OF_MONTH;
    builder.days |= 1u << (day - 1);
}

void event_wday(int day) {
    if (day < 0 || day > 31) return;
    builder.day_kind = DAY_OF_WEEK;
    builder.days |= 1u << day;
}

// Neither form changes day_kind: they add to the days of either kind.
void event_mday_from_end(int days_before_last) {
    if (days_before_last >= 0 && days_before_last < 32) builder.days_from_end |= 1u << days_before_last;
}

void event_wday_nth(int day, int nth) {
    if (day < 0 || day > 6 || (nth != NTH_LAST && (nth < 1 || nth > 5))) return;
    builder.nth_weekdays[day] |= nth == NTH_LAST ? NTH_LAST_BIT : uint8_t(1u << (nth - 1));
}

void event_hour(int hour) {
    if (hour >= 0 && hour < 32) builder.hours |= 1u << hour;
}

void event_minute(int minute) {
    if (minute >= 0 && minute < 64) builder.minutes[minute / 32] |= 1u << (minute % 32);
}

// A range whose first year is after its last holds no year and is not kept.
void event_year(int16_t first, int16_t last) {
    if (first > last) return;
    if (!extend_years(first, last)) insert_year(first, last);
    join_years();
}

void event_clear_years() { builder.year_count = 0; }

void event_disabled(bool disabled) { builder.disabled = disabled; }

std::size_t event_size(const event* ev) {
    const char* name = event_name_of(ev);
    const std::size_t name_size = std::strlen(name) + 1;
    return EVENT_FIXED_SIZE + sizeof(year_range) * ev->year_count + name_size +
           std::strlen(name + name_size) + 1;
}

// The block is one run of bytes, so the copy is one memcpy of its size.
event* event_copy_to(void* block, const event* ev) {
    std::memcpy(block, ev, event_size(ev));
    return static_cast<event*>(block);
}

event* event_copy(const event* ev) {
    return event_copy_to(named_alloc("event_copy", "event", event_size(ev)), ev);
}

void event_deadline(int32_t minutes) { builder.deadline = minutes; }

void event_timeout(int32_t minutes) { builder.timeout = minutes; }

void event_set_months(uint16_t months) { builder.months = months; }

void event_set_days(int16_t day_kind, uint32_t days) {
    builder.day_kind = day_kind;
    builder.days = days;
}

void event_set_days_from_end(uint32_t days_from_end) { builder.days_from_end = days_from_end; }

// Bits 6 and 7 stand for nothing and have no written form: they are dropped.
void event_set_nth_weekdays(const uint8_t nth_weekdays[7]) {
    for (int d = 0; d < 7; ++d) builder.nth_weekdays[d] = uint8_t(nth_weekdays[d] & 0x3f);
}

void event_set_hours(uint32_t hours) { builder.hours = hours; }

void event_set_minutes(uint32_t low, uint32_t high) {
    builder.minutes[0] = low;
    builder.minutes[1] = high;
}

event* event_make() {
    std::size_t years_size = sizeof(year_range) * builder.year_count;
    std::size_t name_size = std::strlen(builder.name) + 1;
    std::size_t action_size = std::strlen(builder.action) + 1;
    void* block = named_alloc("event_make", "event", EVENT_FIXED_SIZE + years_size + name_size + action_size);
    auto* ev = static_cast<event*>(block);
    ev->year_count = builder.year_count;
    if (years_size > 0) std::memcpy(event_years_of(ev), builder.years, years_size);
    ev->months = builder.months;
    ev->day_kind = builder.day_kind;
    ev->days = builder.days;
    ev->days_from_end = builder.days_from_end;
    std::memcpy(ev->nth_weekdays, builder.nth_weekdays, sizeof ev->nth_weekdays);
    ev->hours = builder.hours;
    ev->minutes[0] = builder.minutes[0];
    ev->minutes[1] = builder.minutes[1];
    ev->priority_class = builder.priority_class;
    ev->priority_value = builder.priority_value;
    ev->action_type = builder.action_type;
    ev->disabled = builder.disabled;
    ev->deadline = builder.deadline;
    ev->timeout = builder.timeout;
    char* name = event_name_of(ev);
    std::memcpy(name, builder.name, name_size);
    std::memcpy(name + name_size, builder.action, action_size);
    return ev;
}
