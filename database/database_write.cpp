// Writing the event database: the header, one block per event in list order,
// quoting that the reader's tokenizer undoes exactly, and the safe replacement
// of the file, written a part at a time as the text is made. Also what the
// file cannot hold (db_unstorable).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "common/os2svc.h"
#include "common/timeconv.h"
#include "common/zone_rules.h"
#include "database/database.h"
#include "database/short_sets.h"
#include "event/day_forms.h"
#include "event/flow_rows.h"
#include "event/world_text.h"

namespace {

// The rewrite after every change formats every event, so its text is made
// through a plain pointer: each block first makes room for the most it can
// take (block_room), and numbers come from a table of digit pairs, not
// from printf.

char* put(char* out, const char* part, std::size_t size) {
    std::memcpy(out, part, size);
    return out + size;
}

template <std::size_t N>
char* put_literal(char* out, const char (&part)[N]) {
    return put(out, part, N - 1);
}

constexpr struct digit_pairs {
    char text[200];
    constexpr digit_pairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
} pairs;

char* put_unsigned(char* out, unsigned value) {
    char digits[10];
    char* start = digits + sizeof digits;
    while (value >= 100) {
        start -= 2;
        std::memcpy(start, pairs.text + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        start -= 2;
        std::memcpy(start, pairs.text + 2 * value, 2);
    } else {
        *--start = char('0' + value);
    }
    return put(out, start, std::size_t(digits + sizeof digits - start));
}

// Decimal, with a minus sign when negative, as "%d" writes it.
char* put_number(char* out, int value) {
    if (value >= 0) return put_unsigned(out, unsigned(value));
    *out++ = '-';
    return put_unsigned(out, 0u - unsigned(value));
}

// A double quote, the string with a backslash in front of every double quote
// and backslash, a double quote: the tokenizer gives back the string itself.
char* put_quoted(char* out, const char* string) {
    *out++ = '"';
    for (const char* at = string; *at != '\0'; ++at) {
        if (*at == '"' || *at == '\\') *out++ = '\\';
        *out++ = *at;
    }
    *out++ = '"';
    return out;
}

// ---- Lines of numbers -------------------------------------------------------------
// The reader takes at most 50 tokens from a line, so a set of more values
// (all 64 minute bits, a long year list) goes on to a repeated keyword line;
// the sets of repeated lines add up when read.

struct set_line {
    char* out;
    const char* prefix;  // keyword and, for "Day-of", the day kind
    std::size_t prefix_size;
    int most_items;     // on one line, besides the prefix's tokens
    int items;          // on the open line, 0: none open
    const char* start;  // where the open line begins
};

set_line line_of(char* out, const char* prefix, int prefix_tokens) {
    return {out, prefix, std::strlen(prefix), DB_MAX_TOKENS - prefix_tokens, 0, nullptr};
}

void set_item(set_line* line, const char* item, std::size_t size) {
    if (line->items == 0 || line->items == line->most_items ||
        std::size_t(line->out - line->start) + 1 + size > DB_SET_LINE_MAX) {
        if (line->items > 0) *line->out++ = '\n';
        line->start = line->out;
        line->out = put(line->out, line->prefix, line->prefix_size);
        line->items = 0;
    }
    *line->out++ = ' ';
    line->out = put(line->out, item, size);
    ++line->items;
}

char* set_end(set_line* line) {
    if (line->items > 0) *line->out++ = '\n';
    return line->out;
}

// The numbers base + b for every set bit b below `bits` (all below 100).
void put_bits(set_line* line, uint64_t set, int bits, int base) {
    if (bits < 64) set &= (uint64_t(1) << bits) - 1;
    for (; set != 0; set &= set - 1) {  // the lowest set bit each time
        const int value = base + __builtin_ctzll(set);
        if (value < 10) {
            const char digit = char('0' + value);
            set_item(line, &digit, 1);
        } else {
            set_item(line, pairs.text + 2 * value, 2);
        }
    }
}

// The same set in the shortest items the reader takes (show and edit): a set
// with a bit of no real value keeps its plain numbers.
const char* const month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const db_set_domain MONTH_DOMAIN = {0, 11, month_abbreviations};
const db_set_domain MONTH_DAY_DOMAIN = {1, 31, nullptr};
const db_set_domain WEEKDAY_DOMAIN = {0, 6, weekday_abbreviations};
const db_set_domain HOUR_DOMAIN = {0, 23, nullptr};
const db_set_domain MINUTE_DOMAIN = {0, 59, nullptr};

void put_bits_as(set_line* line, uint64_t set, int bits, int base, const db_set_domain* shortest) {
    if (bits < 64) set &= (uint64_t(1) << bits) - 1;
    std::vector<int> values;
    for (uint64_t rest = set; rest != 0; rest &= rest - 1) values.push_back(base + __builtin_ctzll(rest));
    if (shortest == nullptr || values.empty() || values.front() < shortest->lowest ||
        values.back() > shortest->highest)
        return put_bits(line, set, bits, base);
    for (const std::string& item : db_shortest_items(values, *shortest))
        set_item(line, item.data(), item.size());
}

// One line (or more) of such numbers.
char* write_bits(char* out, const char* prefix, uint64_t set, int bits, int base,
                 const db_set_domain* shortest = nullptr) {
    set_line line = line_of(out, prefix, 1);
    put_bits_as(&line, set, bits, base, shortest);
    return set_end(&line);
}

void put_form(const char* form, void* line) {
    set_item(static_cast<set_line*>(line), form, std::strlen(form));
}

// The days of the event's kind come first, on the line of that kind with the
// forms that belong to it; the forms of the other kind follow on a line of
// their own. Days from the end and n-th weekdays leave the kind as it is, so
// the order reads back to the same record. Without plain days the kind reads
// back as month whatever it was, so the month line comes first then too.
void put_from_end(const event* ev, set_line* month) {
    if (ev->days_from_end != 0) day_forms_from_end(ev->days_from_end, put_form, month);
}

void put_nth_weekdays(const event* ev, set_line* week) {
    uint8_t any = 0;
    for (uint8_t bits : ev->nth_weekdays) any |= bits;
    if (any != 0) day_forms_nth_weekdays(ev->nth_weekdays, put_form, week);
}

char* write_days(char* out, const event* ev, bool shortest) {
    set_line month = line_of(out, "Day-of: month", 2);
    set_line week = line_of(out, "Day-of: week", 2);
    if (ev->day_kind == DAY_OF_MONTH || ev->days == 0) {
        put_bits_as(&month, ev->days, 32, 1, shortest ? &MONTH_DAY_DOMAIN : nullptr);
        put_from_end(ev, &month);
        week.out = set_end(&month);
        put_nth_weekdays(ev, &week);
        return set_end(&week);
    }
    put_bits_as(&week, ev->days, 32, 0, shortest ? &WEEKDAY_DOMAIN : nullptr);
    put_nth_weekdays(ev, &week);
    month.out = set_end(&week);
    put_from_end(ev, &month);
    return set_end(&month);
}

char* write_years(char* out, const event* ev) {
    set_line line = line_of(out, "Year:", 1);
    char item[16];
    for (int i = 0; i < ev->year_count; ++i) {
        const year_range& range = event_years_of(ev)[i];
        char* end = put_number(item, range.first);
        if (range.last != range.first) {
            *end++ = '-';
            end = put_number(end, range.last);
        }
        set_item(&line, item, std::size_t(end - item));
    }
    return set_end(&line);
}

// Every bit of a set is written, those that stand for no real moment too
// (month 12, day 32, hour 24, minute 60, ...): a set that matches nothing
// must not come back empty, which would match everything.
char* write_sets(char* out, const event* ev, bool shortest) {
    out = write_years(out, ev);
    out = write_bits(out, "Month:", ev->months, 16, 0, shortest ? &MONTH_DOMAIN : nullptr);
    out = write_days(out, ev, shortest);
    out = write_bits(out, "Hour:", ev->hours, 32, 0, shortest ? &HOUR_DOMAIN : nullptr);
    return write_bits(out, "Min:", uint64_t(ev->minutes[1]) << 32 | ev->minutes[0], 64, 0,
                      shortest ? &MINUTE_DOMAIN : nullptr);
}

// "Deadline" and "Timeout" lines, only for an event that has the limit.
template <std::size_t N>
char* write_limit(char* out, const char (&keyword)[N], int32_t minutes) {
    if (minutes == LIMIT_NONE) return out;
    out = put_number(put_literal(out, keyword), minutes);
    *out++ = '\n';
    return out;
}

// "YYYY-MM-DD", or with " HH:MM" for a minute.
char* put_two(char* out, int value) { return put(out, pairs.text + 2 * value, 2); }

char* put_date(char* out, int32_t day) {
    const broken_time t = calendar_time(int64_t(day) * 86400);
    const int year = 1900 + t.year;
    out = put_two(put_two(out, year / 100 % 100), year % 100);
    *out++ = '-';
    out = put_two(out, t.month + 1);
    *out++ = '-';
    return put_two(out, t.day_of_month);
}

char* put_minute(char* out, int64_t calendar) {
    out = put_date(out, int32_t(floor_div(calendar, 86400)));
    const broken_time t = calendar_time(calendar);
    *out++ = ' ';
    out = put_two(out, t.hours);
    *out++ = ':';
    return put_two(out, t.minutes);
}

template <std::size_t N>
char* put_text_row(char* out, const char (&keyword)[N], const char* text) {
    out = put_quoted(put_literal(out, keyword), text);
    *out++ = '\n';
    return out;
}

// A flow row: its keyword and the text it keeps, which is written as the
// reader takes it back.
char* put_flow_row(char* out, const extra_row& row) {
    const char* keyword = flow_keyword(row.kind);
    out = put(out, keyword, std::strlen(keyword));
    out = put_literal(out, ": ");
    out = put(out, row.text, std::strlen(row.text));
    *out++ = '\n';
    return out;
}

// The rows of the event's own world, in the record's order, less those
// `past` calls gone by; the skipped days share lines as the sets do.
char* write_world(char* out, const event* ev, bool (*past)(const event*, const extra_row&)) {
    static const char* const NOTIFY_WORDS[] = {"failure", "always", "never", "each-try"};
    set_line skip = line_of(out, "Skip:", 1);
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        if (past != nullptr && past(ev, row)) continue;
        if (row.kind != EXTRA_SKIP && skip.items > 0) {
            out = set_end(&skip);
            skip.items = 0;
        }
        switch (row.kind) {
            case EXTRA_DIRECTORY: out = put_text_row(out, "Directory: ", row.text); break;
            case EXTRA_ENVIRONMENT: out = put_text_row(out, "Environment: ", row.text); break;
            case EXTRA_ZONE: out = put_text_row(out, "Zone: ", row.text); break;
            case EXTRA_RETRY:
                out = put_number(put_literal(out, "Retry: "), int(row.value));
                *out++ = ' ';
                out = put_number(out, row.minutes);
                *out++ = '\n';
                break;
            case EXTRA_SKIP: {
                char date[12];
                if (skip.items == 0) skip = line_of(out, "Skip:", 1);
                set_item(&skip, date, std::size_t(put_date(date, int32_t(row.value)) - date));
                out = skip.out;
                break;
            }
            case EXTRA_SKIP_ONCE:
            case EXTRA_PAUSED_UNTIL:
                out = row.kind == EXTRA_SKIP_ONCE ? put_literal(out, "Skip-once: ")
                                                  : put_literal(out, "Paused-until: ");
                out = put_minute(out, row.value);
                *out++ = '\n';
                break;
            case EXTRA_NOTIFY:
                out = put_literal(out, "Notify: ");
                out = put(out, NOTIFY_WORDS[row.value], std::strlen(NOTIFY_WORDS[row.value]));
                *out++ = '\n';
                break;
            case EXTRA_UNSTORED: out = put_text_row(out, "Unstored-line: ", row.text); break;
            case EXTRA_END: break;
            default: out = put_flow_row(out, row); break;
        }
    }
    return skip.items > 0 ? set_end(&skip) : out;
}

// The most one block takes: both strings fully escaped, every bit of every
// set and every day form, each set split over lines, every optional line:
// under 1,700 bytes; each year range takes at most 13 characters, a space
// and a share of its line's keyword.
// The rows of its own world take at most 17 characters for each byte of
// theirs in the record (a skipped day: 5 bytes, 11 characters).
std::size_t block_room(const event* ev) {
    std::size_t world = 0;
    if (ev->has_extras) {
        const char* action = event_action_of(ev);
        world = 17 * (event_size(ev) - std::size_t(action - reinterpret_cast<const char*>(ev)));
    }
    // An action past the 99 bytes the base counts on, escaped.
    const std::size_t action = std::strlen(event_action_of(ev));
    const std::size_t long_action = action > EVENT_SHORT_TEXT_MOST ? 2 * action : 0;
    return 2048 + 24 * std::size_t(ev->year_count) + world + long_action;
}

char* write_block(char* out, const event* ev, bool (*past)(const event*, const extra_row&) = nullptr,
                  bool shortest = false) {
    out = put_quoted(put_literal(out, "Event: "), event_name_of(ev));
    out = put_literal(out, "\nPriority: ");
    out = put_number(out, ev->priority_class);
    *out++ = ' ';
    out = put_number(out, ev->priority_value);
    if (ev->action_type == ACTION_RUN)
        out = put_literal(out, "\nAction-type: Run\n");
    else
        out = put_literal(out, "\nAction-type: unknown\n");
    // An empty action (a block read without the line) stays without it: the
    // reader would note an empty string.
    if (event_action_of(ev)[0] != '\0') {
        out = put_quoted(put_literal(out, "Action-spec: "), event_action_of(ev));
        *out++ = '\n';
    }
    out = write_sets(out, ev, shortest);
    // Written only for a disabled event, so other blocks stay as they were.
    if (ev->disabled) out = put_literal(out, "Disabled: yes\n");
    out = write_limit(out, "Deadline: ", ev->deadline);
    out = write_limit(out, "Timeout: ", ev->timeout);
    return ev->has_extras ? write_world(out, ev, past) : out;
}

const char header_comments[] =
    "# This is the events database for SKEDOBA.\n"
    "# It is normally maintained by SKEDOBA.  It can be\n"
    "# edited by hand or by another program, but care must\n"
    "# be taken to preserve its integrity.\n"
    "#\n"
    "# Some hints:\n"
    "#\n"
    "# Strings should be quoted.  Internal quotes can be\n"
    "#  included by preceding them with a backslash.\n"
    "# Most numerical values (e.g., month, day of week) are\n"
    "#  zero-based; monday is 0, January is 0, etc.  Notable\n"
    "#  exception is day of month, which is 1-based.\n"
    "#  Months and weekdays can be expressed by their common\n"
    "#  three-letter abbreviation.\n"
    "# The format is described in skedo.db(5) and in the\n"
    "#  README.md that comes with skedo.\n";

constexpr std::size_t HEADER_ROOM = sizeof header_comments + 64;

char* write_header(char* out, const db_file_contents* contents) {
    out = put_literal(out, "SKEDO-DATABASE\n\n");
    out = put_literal(out, header_comments);
    out = put_literal(out, "\nVersion: 1 0\nPriority: ");
    out = put_number(out, contents->priority_class);
    *out++ = ' ';
    out = put_number(out, contents->priority_value);
    *out++ = '\n';
    return out;
}

// The text made so far, in one heap block.
struct db_text {
    owned<char> data;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

// Where `more` bytes can be written after the text.
char* text_room(db_text* text, std::size_t more) {
    if (text->length + more > text->capacity) {
        std::size_t capacity = text->capacity ? text->capacity : 4096;
        while (capacity < text->length + more) capacity *= 2;
        auto* grown =
            static_cast<char*>(named_realloc("db_write", "database text", text->data.get(), capacity));
        static_cast<void>(text->data.release());  // moved or kept by the reallocation
        text->data.reset(grown);
        text->capacity = capacity;
    }
    return text->data.get() + text->length;
}

void text_ends_at(db_text* text, const char* end) { text->length = std::size_t(end - text->data.get()); }

// The file goes to the disk in parts of about this size, so the rewrite
// needs no more memory however many events the file holds.
constexpr std::size_t PART_SIZE = 1 << 20;

constexpr std::size_t SEPARATOR_SIZE = std::char_traits<char>::length(DB_BLOCK_SEPARATOR);

static_assert(LIMIT_MOST == 527040, "the refusals of db_unstorable name the limit");

bool holds_line_feed(const char* string) { return std::strchr(string, '\n') != nullptr; }

// The rows of an event's own world as the reader would take them back.
const char* world_row_unstorable(const extra_row& row) {
    constexpr int64_t FIRST_DAY = -25567;  // 1900-01-01
    constexpr int64_t LAST_DAY = 2932896;  // 9999-12-31
    switch (row.kind) {
        case EXTRA_DIRECTORY:
            if (holds_line_feed(row.text) || !world_directory_valid(row.text))
                return "Directory must start with / or ~ and hold no line feed.";
            break;
        case EXTRA_ENVIRONMENT:
            if (!world_environment_valid(row.text) || holds_line_feed(row.text))
                return "Environment rows are NAME=value or -NAME, without a line feed.";
            break;
        case EXTRA_RETRY:
            if (row.value < 1 || row.value > RETRY_COUNT_MOST || row.minutes < 1 ||
                row.minutes > RETRY_MINUTES_MOST)
                return "Retry must be 1 to 99 times, 1 to 1440 minutes apart.";
            break;
        case EXTRA_ZONE:
            if (holds_line_feed(row.text) || zone_find(row.text) == nullptr) return "Unknown zone.";
            break;
        case EXTRA_SKIP:
            if (row.value < FIRST_DAY || row.value > LAST_DAY)
                return "Skipped days must lie in 1900 to 9999.";
            break;
        case EXTRA_SKIP_ONCE:
        case EXTRA_PAUSED_UNTIL:
            if (row.value % 60 != 0 || row.value < FIRST_DAY * 86400 || row.value >= (LAST_DAY + 1) * 86400)
                return "Skipped minutes and pauses must be whole minutes in 1900 to 9999.";
            break;
        case EXTRA_UNSTORED:
            if (holds_line_feed(row.text)) return "An unstored line cannot hold a line feed.";
            break;
        case EXTRA_NOTIFY:
        case EXTRA_END: break;
        default: return flow_unstorable(row.kind, row.text);
    }
    return nullptr;
}

const char* world_unstorable(const event* ev) {
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;)
        if (const char* reason = world_row_unstorable(row)) return reason;
    const event_world w = event_world_of(ev);
    if (w.environment > EXTRA_ROWS_MOST || w.skip_days > EXTRA_ROWS_MOST || w.skip_once > EXTRA_ROWS_MOST)
        return "More than 64 environment rows, skipped days or skipped minutes.";
    return nullptr;
}

}  // namespace

owned<char> db_event_block(const event* ev) {
    db_text text;
    char* end = write_block(text_room(&text, block_room(ev) + 1), ev);
    *end = '\0';
    return std::move(text.data);
}

owned<char> db_event_block_shortest(const event* ev) {
    db_text text;
    char* end = write_block(text_room(&text, block_room(ev) + 1), ev, nullptr, true);
    *end = '\0';
    return std::move(text.data);
}

// The temporary file is written as the text is made and replaces the old
// file only once all of it is written and flushed: a failure at any point
// leaves the old file as it was.
int db_write_file(const char* name, const db_file_contents* contents) {
    svc_replacement file;
    if (int rc = svc_replace_begin(name, &file)) return rc;
    db_text text;
    text_room(&text, PART_SIZE + HEADER_ROOM);
    text_ends_at(&text, write_header(text.data.get(), contents));
    for (const event* ev = contents->next_event(contents->cursor); ev != nullptr;
         ev = contents->next_event(contents->cursor)) {
        char* out = text_room(&text, SEPARATOR_SIZE + block_room(ev));
        text_ends_at(&text,
                     write_block(put(out, DB_BLOCK_SEPARATOR, SEPARATOR_SIZE), ev, contents->row_past));
        if (text.length >= PART_SIZE) {
            if (svc_replace_write(&file, text.data.get(), text.length) != 0) break;
            text.length = 0;
        }
    }
    if (text.length > 0) svc_replace_write(&file, text.data.get(), text.length);
    return svc_replace_commit(&file);
}

bool db_has_control(const char* text) {
    for (; *text != '\0'; ++text)
        if ((static_cast<unsigned char>(*text) < 0x20 && *text != '\t') || *text == 0x7f) return true;
    return false;
}

std::string db_shown(const char* text, bool keep_line_feeds) {
    std::string shown;
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if ((c < 0x20 && c != '\t' && !(keep_line_feeds && c == '\n')) || c == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else {
            shown += char(c);
        }
    }
    return shown;
}

const char* db_unstored_refusal(const event* ev) {
    const char* line = ev->has_extras ? event_world_of(ev).unstored : nullptr;
    if (line == nullptr) return nullptr;
    static thread_local char refusal[100];
    std::snprintf(refusal, sizeof refusal, "line \"%.60s\" cannot be stored; fix it first", line);
    return refusal;
}

const char* db_unstorable(const event* ev) {
    if (event_name_of(ev)[0] == '\0') return "Event name is required.";
    if (holds_line_feed(event_name_of(ev))) return "Event name cannot hold a line feed.";
    if (holds_line_feed(event_action_of(ev))) return "Action string cannot hold a line feed.";
    if (ev->action_type != ACTION_RUN) return "Unknown action type.";
    if (ev->days != 0 && ev->day_kind != DAY_OF_MONTH && ev->day_kind != DAY_OF_WEEK)
        return "Unknown day kind.";
    for (int i = 0; i < ev->year_count; ++i)
        if (event_years_of(ev)[i].first < 0) return "Years before 0 cannot be stored.";
    if (ev->deadline != LIMIT_NONE && (ev->deadline < 0 || ev->deadline > LIMIT_MOST))
        return "Deadline must be 0 to 527040 minutes.";
    if (ev->timeout != LIMIT_NONE && (ev->timeout < 1 || ev->timeout > LIMIT_MOST))
        return "Timeout must be 1 to 527040 minutes.";
    if (!ev->disabled)
        if (const char* refusal = db_unstored_refusal(ev)) return refusal;  // it would come back disabled
    return ev->has_extras ? world_unstorable(ev) : nullptr;
}
