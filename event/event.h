// The event record (one heap block, never changed once made) and the
// process-wide event builder that every producer fills before event_make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"

constexpr int16_t DAY_OF_MONTH = 0;
constexpr int16_t DAY_OF_WEEK = 1;
constexpr int16_t ACTION_RUN = 0;
constexpr int8_t PRIORITY_NONE = -1;
// The bounds of an event's texts, in bytes without their NUL. Every reader,
// client and the agent check against these.
constexpr int EVENT_NAME_MOST = 99;                   // the name, and the zone
constexpr int EVENT_TEXT_MOST = 4096;                 // the action, the directory, each environment row
constexpr int EVENT_TEXT_SIZE = EVENT_NAME_MOST + 1;  // a name buffer: the name and its NUL
// Texts of at most this many bytes travel in one message, as they always
// have; an event with a longer one (a long text) travels only in the long
// form of several messages, whose packed bytes stay within
// EVENT_LONG_PACKED_MOST. Clients of older trees read no long form.
constexpr int EVENT_SHORT_TEXT_MOST = 99;
constexpr int EVENT_LONG_PACKED_MOST = 32000;
// The lateness deadline and the timeout, in minutes. LIMIT_NONE: an event
// without the limit, which runs however late and for however long, as always.
constexpr int32_t LIMIT_NONE = -1;
constexpr int32_t LIMIT_MOST = 366 * 24 * 60;  // a year of minutes
constexpr int NTH_LAST = -1;                   // event_wday_nth: the last such weekday of the month
constexpr uint8_t NTH_LAST_BIT = 1u << 5;      // its bit in nth_weekdays; bit n-1 is the n-th

struct year_range {
    int16_t first;  // full years, both included
    int16_t last;
};

// The fixed part of a record. Its block goes on behind it: year_count year
// ranges (sorted, disjoint, not adjoining), the name and its NUL, then the
// action (program and arguments) and its NUL; the accessors below find them.
// A record is only whole with those bytes, so it is never copied by value:
// event_copy and event_copy_to copy the block.
struct event {
    // Largest fields first, so that no padding falls between them (47 bytes,
    // rounded up to 48 for the 32-bit fields).
    uint32_t days;  // month: bit d-1 = day d; week: bit 0 = Monday .. 6 = Sunday
    // Two more day sets, whatever day_kind says; a day matches when any of the
    // three picks it, and only all three empty mean every day.
    uint32_t days_from_end;   // bit k: k days before the month's last day (bit 0: the last)
    uint32_t hours;           // bit h = hour h
    uint32_t minutes[2];      // word 0: minutes 0..31, word 1: minutes 32..59
    int32_t deadline;         // minutes an occurrence may start late (0 up), or LIMIT_NONE
    int32_t timeout;          // minutes the program may run (1 up), or LIMIT_NONE
    int16_t year_count;       // 0: every year
    uint16_t months;          // bit m = month m (0 = January); 0: every month
    int16_t day_kind;         // DAY_OF_MONTH or DAY_OF_WEEK
    int16_t action_type;      // ACTION_RUN
    uint8_t nth_weekdays[7];  // by weekday, 0 = Monday: bit n-1 = its n-th (1..5), bit 5 = its last
    int8_t priority_class;    // PRIORITY_NONE: run without changing priority
    int8_t priority_value;
    bool disabled;  // kept and listed, never run
    // The rows of the event's own world (directory, environment, retries,
    // zone, skipped dates, pause, notification) follow the action, only for
    // an event that has any: one byte of the padding says so.
    bool has_extras;

    event(const event&) = delete;
    event& operator=(const event&) = delete;

  private:
    // Records are made only in their blocks (event.cpp), never on the stack.
    event() = default;
};

// Size of the fixed fields, in front of the year ranges in the block.
constexpr std::size_t EVENT_FIXED_SIZE = sizeof(event);
static_assert(EVENT_FIXED_SIZE == 48, "the fixed part of a record grew");
static_assert(EVENT_FIXED_SIZE % alignof(year_range) == 0, "the year ranges behind it are aligned");

// The parts of the block behind the fixed fields. The name follows the
// years, found through year_count beside the fixed fields; the action, read
// rarely, takes one strlen past the name.
inline year_range* event_years_of(event* ev) {
    return reinterpret_cast<year_range*>(reinterpret_cast<unsigned char*>(ev) + EVENT_FIXED_SIZE);
}
inline const year_range* event_years_of(const event* ev) {
    return reinterpret_cast<const year_range*>(reinterpret_cast<const unsigned char*>(ev) + EVENT_FIXED_SIZE);
}
inline char* event_name_of(event* ev) { return reinterpret_cast<char*>(event_years_of(ev) + ev->year_count); }
inline const char* event_name_of(const event* ev) {
    return reinterpret_cast<const char*>(event_years_of(ev) + ev->year_count);
}
inline char* event_action_of(event* ev) {
    char* name = event_name_of(ev);
    return name + std::strlen(name) + 1;
}
inline const char* event_action_of(const event* ev) {
    const char* name = event_name_of(ev);
    return name + std::strlen(name) + 1;
}

// How many bytes of `text` a record keeps of at most `most`: all of a
// shorter text, else `most` less the start of a UTF-8 character the cut
// would split, so that no kept name or action ends in half a character.
std::size_t event_text_kept(const char* text, std::size_t most = EVENT_NAME_MOST);

// Whether the action, directory or an environment row is longer than
// EVENT_SHORT_TEXT_MOST: the event then travels in the long form only.
bool event_has_long_text(const event* ev);

// ---- The rows of the event's own world ------------------------------------------------
// Behind the action's NUL, for a record with has_extras, come rows of a kind
// byte and a body, in the order of the kinds, ended by EXTRA_END: a text and
// its NUL (directory, environment, zone), or numbers little-endian: retry
// count (1 byte) and minutes (2), a skipped day (4, days since 1970-01-01),
// a skipped minute or the end of a pause (8, calendar seconds of the
// event's clock), the notification choice (1).
enum extra_kind : uint8_t {
    EXTRA_END,
    EXTRA_DIRECTORY,
    EXTRA_ENVIRONMENT,
    EXTRA_RETRY,
    EXTRA_ZONE,
    EXTRA_SKIP,
    EXTRA_SKIP_ONCE,
    EXTRA_PAUSED_UNTIL,
    EXTRA_NOTIFY,
    // The rows of event/flow_rows.h, each its written text: waits, a group,
    // chains, a spread, a random delay, runs at start and resume.
    EXTRA_WAIT_FOR,
    EXTRA_GROUP,
    EXTRA_AFTER,
    EXTRA_ONLY_IF,
    EXTRA_SPREAD,
    EXTRA_RANDOM_DELAY,
    EXTRA_AT,
    // A line of the database that lost a value the record cannot hold, as
    // written: it keeps the event disabled until the user fixes it.
    EXTRA_UNSTORED,
    // The dead-man's switch: how long the event may go without an ok run (event/flow_rows.h).
    EXTRA_EXPECT_SUCCESS,
    EXTRA_PING_URL,  // the monitor told of each run's start and end
};
// The last kind a record may hold; a row past it ends the rows' walk.
constexpr uint8_t EXTRA_KIND_LAST = EXTRA_PING_URL;
constexpr bool extra_is_flow(uint8_t kind) {
    return (kind >= EXTRA_WAIT_FOR && kind <= EXTRA_AT) || kind == EXTRA_EXPECT_SUCCESS ||
           kind == EXTRA_PING_URL;
}
constexpr int RETRY_COUNT_MOST = 99;
constexpr int RETRY_MINUTES_MOST = 1440;
constexpr int64_t PAUSE_NONE = INT64_MIN;
// Which runs make a desktop notification: the default writes no row.
// NOTIFY_EACH_TRY: every failed try of a retried run, not only its last.
enum notify_choice : uint8_t { NOTIFY_FAILURE, NOTIFY_ALWAYS, NOTIFY_NEVER, NOTIFY_EACH_TRY };
// The most rows of one kind a record takes (environment rows, skipped days,
// skipped minutes); the reader notes any beyond. One message must still
// carry the event, which db_unstorable checks.
constexpr int EXTRA_ROWS_MOST = 64;

// One row as extra_next reads it.
struct extra_row {
    extra_kind kind;
    const char* text;  // directory, environment, zone, the flow rows
    int64_t value;     // retry count, day, calendar seconds, notification choice
    int32_t minutes;   // retry minutes
};
// The first row of the record, or null when it has none.
const unsigned char* event_extras_of(const event* ev);
// Reads the row at `at` into *row and returns where the next one starts, or
// null at EXTRA_END (or a null `at`).
const unsigned char* extra_next(const unsigned char* at, extra_row* row);

// The rows a scheduler and a run read, found in one walk.
struct event_world {
    const char* directory = nullptr;
    const char* zone = nullptr;
    int retry_count = 0;  // 0: no retries
    int retry_minutes = 0;
    int64_t paused_until = PAUSE_NONE;
    notify_choice notify = NOTIFY_FAILURE;
    int skip_days = 0;  // rows of each kind
    int skip_once = 0;
    int environment = 0;
    const char* unstored = nullptr;  // the first line kept as unstored
};
event_world event_world_of(const event* ev);

void event_reset();
void event_name(const char* name);      // longer than 99 bytes: cut as event_text_kept says
void event_action(const char* action);  // likewise past EVENT_TEXT_MOST bytes
void event_action_type(int16_t type);
void event_priority(int16_t priority_class, int16_t priority_value);
void event_month(int month);  // a value that does not fit the set at all is ignored
void event_mday(int day);
void event_wday(int day);
void event_mday_from_end(int days_before_last);  // 0: the last day of the month
void event_wday_nth(int day, int nth);           // nth 1..5 or NTH_LAST
void event_hour(int hour);
void event_minute(int minute);
void event_year(int16_t first, int16_t last);  // first after last: nothing kept
void event_clear_years();                      // empties the year table; the rest of the builder stays
void event_disabled(bool disabled);
// A new record equal to `ev`, field for field; the one change a copy may
// take before anyone else holds it is its disabled flag.
owned<event> event_copy(const event* ev);
// The bytes of the record's block, and a copy made in a block of that many
// bytes, aligned for the record, owned by whoever owns that block.
std::size_t event_size(const event* ev);
event* event_copy_to(void* block, const event* ev);
void event_deadline(int32_t minutes);  // kept as given; db_unstorable checks the range
void event_timeout(int32_t minutes);
// Whole sets at once, replacing what was there (the unpacker reads sets whole).
void event_set_months(uint16_t months);
void event_set_days(int16_t day_kind, uint32_t days);
void event_set_days_from_end(uint32_t days_from_end);
void event_set_nth_weekdays(const uint8_t nth_weekdays[7]);
void event_set_hours(uint32_t hours);
void event_set_minutes(uint32_t low, uint32_t high);  // minutes 0..31, 32..59
// The rows of the event's own world. A directory or environment row longer
// than EVENT_TEXT_MOST bytes, a zone longer than 99, is cut (the readers
// refuse them first); an empty directory or zone is none.
void event_directory(const char* path);
void event_environment(const char* name_value);  // added after those given
void event_clear_environment();
void event_retry(int count, int minutes);  // count 0: none
void event_zone(const char* zone);
void event_skip_day(int32_t day);  // days since 1970-01-01; kept sorted, once each
void event_clear_skip_days();
void event_skip_once(int64_t calendar);  // a minute, in calendar seconds; sorted, once each
void event_clear_skip_once();
void event_paused_until(int64_t calendar);  // PAUSE_NONE: not paused
void event_notify(notify_choice choice);
// A line the record could not hold as written (its first 99 bytes), added
// after those given; its event stays disabled.
void event_unstored_line(const char* line);
// A flow row (extra_is_flow(kind)) and its written text, after those of its
// kind given before; flow_rows checks the text before it comes here.
void event_flow_row(extra_kind kind, const char* text);
// Takes the builder's rows of Wait-for, Group, After, Only-if, Spread,
// Random-delay and At away (a window that edits them sets them anew).
void event_clear_flow_rows();
// Takes the builder's last row of its own world away (in the rows' order);
// false when it has none.
bool event_drop_last_extra();
// The builder is one per thread; each thread fills its own.
// A new record from the builder.
owned<event> event_make();
