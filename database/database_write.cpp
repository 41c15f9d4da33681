// Writing the event database: the header, one block per event in list order,
// quoting that the reader's tokenizer undoes exactly, and the safe replacement
// of the file. Also what the file cannot hold (db_unstorable).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "database/database.h"
#include "event/day_forms.h"

namespace {

// A growing text in one heap block, NUL-terminated at every step.
struct db_text {
    char* data = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

void text_reserve(db_text* text, std::size_t more) {
    if (text->length + more + 1 <= text->capacity) return;
    std::size_t capacity = text->capacity ? text->capacity : 1024;
    while (capacity < text->length + more + 1) capacity *= 2;
    text->data = static_cast<char*>(named_realloc("db_write", "database text", text->data, capacity));
    text->capacity = capacity;
}

void text_append(db_text* text, const char* part, std::size_t size) {
    text_reserve(text, size);
    std::memcpy(text->data + text->length, part, size);
    text->length += size;
    text->data[text->length] = '\0';
}

void text_append(db_text* text, const char* part) { text_append(text, part, std::strlen(part)); }

void text_printf(db_text* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void text_printf(db_text* text, const char* format, ...) {
    char piece[64];  // numbers and keywords only
    va_list arguments;
    va_start(arguments, format);
    int size = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    text_append(text, piece, std::size_t(size));
}

// Decimal, with a minus sign when negative, as "%d" writes it: `out` gets
// the digits and a NUL (12 bytes hold any int); returns the NUL's place.
// The rewrite after every change formats thousands of numbers, which printf
// would make the larger part of its time.
char* format_number(char* out, int value) {
    char digits[12];
    int count = 0;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *out++ = '-';
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
    return out;
}

void text_number(db_text* text, int value) {
    char piece[12];
    text_append(text, piece, std::size_t(format_number(piece, value) - piece));
}

// A double quote, the string with a backslash in front of every double quote
// and backslash, a double quote: the tokenizer gives back the string itself.
void text_quoted(db_text* text, const char* string) {
    text_append(text, "\"", 1);
    for (const char* run = string; *run != '\0';) {
        const std::size_t plain = std::strcspn(run, "\"\\");
        text_append(text, run, plain);
        run += plain;
        if (*run != '\0') {
            text_append(text, "\\", 1);
            text_append(text, run++, 1);
        }
    }
    text_append(text, "\"", 1);
}

// ---- Lines of numbers -------------------------------------------------------------
// The reader takes at most 50 tokens from a line, so a set of more values
// (all 64 minute bits, a long year list) goes on to a repeated keyword line;
// the sets of repeated lines add up when read.

struct set_line {
    db_text* text;
    const char* prefix;  // keyword and, for "Day-of", the day kind
    int prefix_tokens;
    int items;          // items on the open line, 0: none open
    std::size_t start;  // where the open line begins
};

void set_item(set_line* line, const char* item) {
    std::size_t item_size = 1 + std::strlen(item);
    bool full = line->items == DB_MAX_TOKENS - line->prefix_tokens ||
                line->text->length - line->start + item_size > DB_SET_LINE_MAX;
    if (line->items == 0 || full) {
        if (line->items > 0) text_append(line->text, "\n", 1);
        line->start = line->text->length;
        text_append(line->text, line->prefix);
        line->items = 0;
    }
    text_append(line->text, " ", 1);
    text_append(line->text, item, item_size - 1);
    ++line->items;
}

void set_end(set_line* line) {
    if (line->items > 0) text_append(line->text, "\n", 1);
}

// The numbers base + b for every set bit b below `bits`.
void put_bits(set_line* line, uint64_t set, int bits, int base) {
    char item[16];
    if (bits < 64) set &= (uint64_t(1) << bits) - 1;
    for (; set != 0; set &= set - 1) {  // the lowest set bit each time
        format_number(item, base + __builtin_ctzll(set));
        set_item(line, item);
    }
}

// One line (or more) of such numbers.
void write_bits(db_text* text, const char* prefix, int prefix_tokens, uint64_t set, int bits, int base) {
    set_line line = {text, prefix, prefix_tokens, 0, 0};
    put_bits(&line, set, bits, base);
    set_end(&line);
}

void put_form(const char* form, void* line) { set_item(static_cast<set_line*>(line), form); }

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

void write_days(db_text* text, const event* ev) {
    set_line month = {text, "Day-of: month", 2, 0, 0};
    set_line week = {text, "Day-of: week", 2, 0, 0};
    if (ev->day_kind == DAY_OF_MONTH || ev->days == 0) {
        put_bits(&month, ev->days, 32, 1);
        put_from_end(ev, &month);
        set_end(&month);
        put_nth_weekdays(ev, &week);
        set_end(&week);
    } else {
        put_bits(&week, ev->days, 32, 0);
        put_nth_weekdays(ev, &week);
        set_end(&week);
        put_from_end(ev, &month);
        set_end(&month);
    }
}

void write_years(db_text* text, const event* ev) {
    set_line line = {text, "Year:", 1, 0, 0};
    char item[16];
    for (int i = 0; i < ev->year_count; ++i) {
        const year_range& range = ev->years[i];
        char* end = format_number(item, range.first);
        if (range.last != range.first) {
            *end++ = '-';
            format_number(end, range.last);
        }
        set_item(&line, item);
    }
    set_end(&line);
}

// Every bit of a set is written, those that stand for no real moment too
// (month 12, day 32, hour 24, minute 60, ...): a set that matches nothing
// must not come back empty, which would match everything.
void write_sets(db_text* text, const event* ev) {
    write_years(text, ev);
    write_bits(text, "Month:", 1, ev->months, 16, 0);
    write_days(text, ev);
    write_bits(text, "Hour:", 1, ev->hours, 32, 0);
    write_bits(text, "Min:", 1, uint64_t(ev->minutes[1]) << 32 | ev->minutes[0], 64, 0);
}

// "Deadline" and "Timeout" lines, only for an event that has the limit.
void write_limit(db_text* text, const char* keyword, int32_t minutes) {
    if (minutes == LIMIT_NONE) return;
    text_append(text, keyword);
    text_number(text, minutes);
    text_append(text, "\n", 1);
}

void write_block(db_text* text, const event* ev) {
    text_append(text, "Event: ");
    text_quoted(text, ev->name);
    text_append(text, "\nPriority: ");
    text_number(text, ev->priority_class);
    text_append(text, " ", 1);
    text_number(text, ev->priority_value);
    text_append(text, ev->action_type == ACTION_RUN ? "\nAction-type: Run\n" : "\nAction-type: unknown\n");
    text_append(text, "Action-spec: ");
    text_quoted(text, ev->action_spec);
    text_append(text, "\n", 1);
    write_sets(text, ev);
    // Written only for a disabled event, so other blocks stay as they were.
    if (ev->disabled) text_append(text, "Disabled: yes\n");
    write_limit(text, "Deadline: ", ev->deadline);
    write_limit(text, "Timeout: ", ev->timeout);
}

const char* const header_comments =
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

void write_file_text(db_text* text, const db_file_contents* contents) {
    text_append(text, "SKEDO-DATABASE\n\n");
    text_append(text, header_comments);
    text_printf(text, "\nVersion: %d %d\n", 1, 0);
    text_printf(text, "Priority: %d %d\n", contents->priority_class, contents->priority_value);
    for (const event* ev = contents->next_event(contents->cursor); ev != nullptr;
         ev = contents->next_event(contents->cursor)) {
        text_append(text, DB_BLOCK_SEPARATOR);
        write_block(text, ev);
    }
}

static_assert(LIMIT_MOST == 527040, "the refusals of db_unstorable name the limit");

bool holds_line_feed(const char* string) { return std::strchr(string, '\n') != nullptr; }

}  // namespace

char* db_event_block(const event* ev) {
    db_text text;
    write_block(&text, ev);
    return text.data;
}

// The whole text is built first and then replaces the file in one step, so a
// failure at any point leaves the old file as it was.
int db_write_file(const char* name, const db_file_contents* contents) {
    struct owner {
        db_text text;
        ~owner() { std::free(text.data); }
    } built;
    write_file_text(&built.text, contents);
    return svc_replace_file(name, built.text.data, built.text.length);
}

const char* db_unstorable(const event* ev) {
    if (holds_line_feed(ev->name)) return "Event name cannot hold a line feed.";
    if (holds_line_feed(ev->action_spec)) return "Action string cannot hold a line feed.";
    if (ev->action_type != ACTION_RUN) return "Unknown action type.";
    if (ev->days != 0 && ev->day_kind != DAY_OF_MONTH && ev->day_kind != DAY_OF_WEEK)
        return "Unknown day kind.";
    for (int i = 0; i < ev->year_count; ++i)
        if (ev->years[i].first < 0) return "Years before 0 cannot be stored.";
    if (ev->deadline != LIMIT_NONE && (ev->deadline < 0 || ev->deadline > LIMIT_MOST))
        return "Deadline must be 0 to 527040 minutes.";
    if (ev->timeout != LIMIT_NONE && (ev->timeout < 1 || ev->timeout > LIMIT_MOST))
        return "Timeout must be 1 to 527040 minutes.";
    return nullptr;
}
