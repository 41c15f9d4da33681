// The process-wide event builder and event_make, which copies the builder into
// one heap block: the fixed fields, the year ranges, the name, the action.
#include "event/event.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "event/flow_rows.h"

namespace {

constexpr int YEAR_TABLE_STEP = 5;  // the year table grows this many ranges at a time
// The record counts its ranges in 16 bits; a table this full takes no more.
constexpr int16_t YEAR_TABLE_MAX = INT16_MAX;

struct event_builder {
    char name[EVENT_TEXT_SIZE];
    std::string action;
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
    // The rows of the event's own world.
    std::string directory;
    std::vector<std::string> environment;
    int retry_count = 0;
    int retry_minutes = 0;
    std::string zone;
    std::vector<int32_t> skip_days;  // sorted, once each
    std::vector<int64_t> skip_once;  // sorted, once each
    int64_t paused_until = PAUSE_NONE;
    notify_choice notify = NOTIFY_FAILURE;
    std::vector<std::pair<extra_kind, std::string>> flow;  // in kind order, each kind as given
    std::vector<std::string> unstored;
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

std::string cut_text(const char* from, std::size_t most = EVENT_TEXT_MOST) {
    return std::string(from, event_text_kept(from, most));
}

template <typename T>
void add_sorted_once(std::vector<T>* values, T value) {
    auto at = std::lower_bound(values->begin(), values->end(), value);
    if (at == values->end() || *at != value) values->insert(at, value);
}

// ---- The rows behind the action ------------------------------------------------------

void put_le(unsigned char* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t get_le(const unsigned char* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(in[i]) << (8 * i);
    return value;
}

// The bytes of a row's body, numbers by kind.
constexpr int NUMBER_BODY[] = {0, -1, -1, 3, -1, 4, 8, 8, 1, -1, -1, -1, -1, -1, -1, -1, -1};

bool is_text_kind(uint8_t kind) {
    return kind == EXTRA_DIRECTORY || kind == EXTRA_ENVIRONMENT || kind == EXTRA_ZONE ||
           extra_is_flow(kind) || kind == EXTRA_UNSTORED;
}

// The rows of the builder in their kinds' order, or nothing when it has none.
std::vector<unsigned char> builder_extras() {
    std::vector<unsigned char> out;
    auto text = [&](extra_kind kind, const std::string& value) {
        out.push_back(kind);
        out.insert(out.end(), value.begin(), value.end());
        out.push_back(0);
    };
    auto number = [&](extra_kind kind, uint64_t value) {
        out.push_back(kind);
        const std::size_t at = out.size();
        out.resize(at + std::size_t(NUMBER_BODY[kind]));
        put_le(out.data() + at, value, NUMBER_BODY[kind]);
    };
    if (!builder.directory.empty()) text(EXTRA_DIRECTORY, builder.directory);
    for (const std::string& row : builder.environment) text(EXTRA_ENVIRONMENT, row);
    if (builder.retry_count > 0)
        number(EXTRA_RETRY, uint64_t(builder.retry_count) | uint64_t(uint16_t(builder.retry_minutes)) << 8);
    if (!builder.zone.empty()) text(EXTRA_ZONE, builder.zone);
    for (int32_t day : builder.skip_days) number(EXTRA_SKIP, uint32_t(day));
    for (int64_t minute : builder.skip_once) number(EXTRA_SKIP_ONCE, uint64_t(minute));
    if (builder.paused_until != PAUSE_NONE) number(EXTRA_PAUSED_UNTIL, uint64_t(builder.paused_until));
    if (builder.notify != NOTIFY_FAILURE) number(EXTRA_NOTIFY, builder.notify);
    for (const auto& [kind, value] : builder.flow) text(kind, value);
    for (const std::string& line : builder.unstored) text(EXTRA_UNSTORED, line);
    if (!out.empty()) out.push_back(EXTRA_END);
    return out;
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
    builder.action.clear();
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
    builder.directory.clear();
    builder.environment.clear();
    builder.retry_count = builder.retry_minutes = 0;
    builder.zone.clear();
    builder.skip_days.clear();
    builder.skip_once.clear();
    builder.paused_until = PAUSE_NONE;
    builder.notify = NOTIFY_FAILURE;
    builder.flow.clear();
    builder.unstored.clear();
}

void event_name(const char* name) { copy_text(builder.name, name); }

void event_action(const char* action) {
    builder.action.assign(action, event_text_kept(action, EVENT_TEXT_MOST));
}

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
    std::size_t size = EVENT_FIXED_SIZE + sizeof(year_range) * ev->year_count + name_size +
                       std::strlen(name + name_size) + 1;
    if (ev->has_extras) {
        // The rows up to and with their end byte.
        const unsigned char* start = event_extras_of(ev);
        const unsigned char* at = start;
        extra_row row;
        for (const unsigned char* next; (next = extra_next(at, &row)) != nullptr;) at = next;
        size += std::size_t(at - start) + 1;
    }
    return size;
}

// The block is one run of bytes, so the copy is one memcpy of its size.
event* event_copy_to(void* block, const event* ev) {
    std::memcpy(block, ev, event_size(ev));
    return static_cast<event*>(block);
}

owned<event> event_copy(const event* ev) {
    return owned<event>{event_copy_to(named_alloc("event_copy", "event", event_size(ev)), ev)};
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

owned<event> event_make() {
    std::size_t years_size = sizeof(year_range) * builder.year_count;
    std::size_t name_size = std::strlen(builder.name) + 1;
    std::size_t action_size = builder.action.size() + 1;
    const std::vector<unsigned char> extras = builder_extras();
    void* block = named_alloc("event_make", "event",
                              EVENT_FIXED_SIZE + years_size + name_size + action_size + extras.size());
    // The fixed part's padding is zeroed too, so that two records made alike
    // are alike byte for byte.
    std::memset(block, 0, EVENT_FIXED_SIZE);
    auto* ev = static_cast<event*>(block);
    ev->has_extras = !extras.empty();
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
    std::memcpy(name + name_size, builder.action.c_str(), action_size);
    if (!extras.empty()) std::memcpy(name + name_size + action_size, extras.data(), extras.size());
    return owned<event>{ev};
}

// ---- The rows of the event's own world -------------------------------------------------

const unsigned char* event_extras_of(const event* ev) {
    if (!ev->has_extras) return nullptr;
    return reinterpret_cast<const unsigned char*>(event_action_of(ev) + std::strlen(event_action_of(ev)) + 1);
}

const unsigned char* extra_next(const unsigned char* at, extra_row* row) {
    if (at == nullptr || *at == EXTRA_END || *at > EXTRA_KIND_LAST) return nullptr;
    *row = {extra_kind(*at), nullptr, 0, 0};
    ++at;
    if (is_text_kind(row->kind)) {
        row->text = reinterpret_cast<const char*>(at);
        return at + std::strlen(row->text) + 1;
    }
    const int bytes = NUMBER_BODY[row->kind];
    const uint64_t value = get_le(at, bytes);
    switch (row->kind) {
        case EXTRA_RETRY:
            row->value = int64_t(value & 0xff);
            row->minutes = int32_t(value >> 8);
            break;
        case EXTRA_SKIP: row->value = int32_t(uint32_t(value)); break;
        default: row->value = int64_t(value); break;
    }
    return at + bytes;
}

bool event_has_long_text(const event* ev) {
    auto long_text = [](const char* text) {
        return strnlen(text, EVENT_SHORT_TEXT_MOST + 1) > EVENT_SHORT_TEXT_MOST;
    };
    if (long_text(event_action_of(ev))) return true;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;)
        if ((row.kind == EXTRA_DIRECTORY || row.kind == EXTRA_ENVIRONMENT) && long_text(row.text))
            return true;
    return false;
}

event_world event_world_of(const event* ev) {
    event_world world;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        switch (row.kind) {
            case EXTRA_DIRECTORY: world.directory = row.text; break;
            case EXTRA_ENVIRONMENT: ++world.environment; break;
            case EXTRA_RETRY:
                world.retry_count = int(row.value);
                world.retry_minutes = row.minutes;
                break;
            case EXTRA_ZONE: world.zone = row.text; break;
            case EXTRA_SKIP: ++world.skip_days; break;
            case EXTRA_SKIP_ONCE: ++world.skip_once; break;
            case EXTRA_PAUSED_UNTIL: world.paused_until = row.value; break;
            case EXTRA_NOTIFY: world.notify = notify_choice(row.value); break;
            case EXTRA_UNSTORED:
                if (world.unstored == nullptr) world.unstored = row.text;
                break;
            default: break;  // the flow rows: event_flow_of
        }
    }
    return world;
}

void event_directory(const char* path) { builder.directory = cut_text(path); }

void event_environment(const char* name_value) { builder.environment.push_back(cut_text(name_value)); }

void event_clear_environment() { builder.environment.clear(); }

// Out-of-range values are held to what the row can carry; db_unstorable and
// the reader refuse them before they come here.
void event_retry(int count, int minutes) {
    builder.retry_count = std::clamp(count, 0, 255);
    builder.retry_minutes = std::clamp(minutes, 0, 65535);
}

void event_zone(const char* zone) { builder.zone = cut_text(zone, EVENT_NAME_MOST); }

void event_skip_day(int32_t day) { add_sorted_once(&builder.skip_days, day); }

void event_clear_skip_days() { builder.skip_days.clear(); }

void event_skip_once(int64_t calendar) { add_sorted_once(&builder.skip_once, calendar); }

void event_clear_skip_once() { builder.skip_once.clear(); }

void event_paused_until(int64_t calendar) { builder.paused_until = calendar; }

void event_notify(notify_choice choice) {
    builder.notify = choice <= NOTIFY_EACH_TRY ? choice : NOTIFY_FAILURE;
}

void event_flow_row(extra_kind kind, const char* text) {
    if (!extra_is_flow(kind)) return;
    const std::string value = cut_text(text);
    // A row that may come once replaces the one before; a repeated one is kept once.
    for (auto row = builder.flow.begin(); row != builder.flow.end(); ++row) {
        if (row->first == kind && (!flow_kind_repeats(kind) || row->second == value)) {
            builder.flow.erase(row);
            break;
        }
    }
    auto at = std::upper_bound(builder.flow.begin(), builder.flow.end(), kind,
                               [](extra_kind k, const auto& row) { return k < row.first; });
    builder.flow.emplace(at, kind, value);
}

// Only the user reads it: its start is enough, and a record with a long
// line must still fit a reply.
void event_unstored_line(const char* line) { builder.unstored.push_back(cut_text(line, EVENT_NAME_MOST)); }

void event_clear_flow_rows() {
    std::erase_if(builder.flow,
                  [](const auto& row) { return row.first >= EXTRA_WAIT_FOR && row.first <= EXTRA_AT; });
}

bool event_drop_last_extra() {
    event_builder& b = builder;
    if (!b.unstored.empty())
        b.unstored.pop_back();
    else if (!b.flow.empty())
        b.flow.pop_back();
    else if (b.notify != NOTIFY_FAILURE)
        b.notify = NOTIFY_FAILURE;
    else if (b.paused_until != PAUSE_NONE)
        b.paused_until = PAUSE_NONE;
    else if (!b.skip_once.empty())
        b.skip_once.pop_back();
    else if (!b.skip_days.empty())
        b.skip_days.pop_back();
    else if (!b.zone.empty())
        b.zone.clear();
    else if (b.retry_count != 0)
        b.retry_count = 0;
    else if (!b.environment.empty())
        b.environment.pop_back();
    else if (!b.directory.empty())
        b.directory.clear();
    else
        return false;
    return true;
}
