// Reading the event database: the magic and header lines, the keyword table
// and its handlers, items, ranges and names, and the making of each event
// (make_pending_event). Bad lines are noted with their line number and skipped.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/conditions.h"
#include "common/os2svc.h"
#include "common/tokens.h"
#include "database/database.h"
#include "event/day_forms.h"

namespace {

constexpr int ITEM_PART_SIZE = 20;  // one part of an item: 19 characters and a NUL

// Everything one reading needs between lines: the sink and its context, the
// event in the builder that is not yet made, and the count of notices.
struct reader_state {
    const char* name;
    int flags;
    db_event_sink sink;
    void* context;
    int line;
    bool magic_seen;
    bool in_header;      // no first token found in the keyword table yet
    bool pending;        // an event is in the builder and not yet made
    int pending_line;    // the line of its "Event" line
    int notice_count;
    bool file_not_taken; // the file exists but none of it was read
};

void notice_line(reader_state* state, const char* format, const char* text) {
    ++state->notice_count;
    note_errorf(COND_NOTICE, format, state->line, text);
}

// Makes the pending event, if any, and hands it to the sink.
void make_pending_event(reader_state* state) {
    if (!state->pending) return;
    state->pending = false;
    event* made = event_make();
    state->sink(made, state->pending_line, state->context);
}

// ---- Numbers, names and items ----------------------------------------------------

// A decimal integer: blanks skipped, an optional sign, digits up to the first
// other character (none gives 0). Kept to 16 bits as the file's numbers are.
int16_t read_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = uint16_t(value * 10u + unsigned(*text - '0'));
    if (negative) value = uint16_t(0u - value);
    return static_cast<int16_t>(value);
}

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A number, or the index of the first equal name; no equal name gives the
// table's length, a value whose bit matches nothing.
template <int N>
int16_t read_named(const char* text, const char* const (&names)[N]) {
    if (*text >= '0' && *text <= '9') return read_number(text);
    for (int i = 0; i < N; ++i)
        if (compare_nocase(text, names[i]) == 0) return int16_t(i);
    return int16_t(N);
}

int16_t read_month(const char* text) { return read_named(text, month_names); }
int16_t read_weekday(const char* text) { return read_named(text, weekday_abbreviations); }

using value_reader = int16_t (*)(const char* text);

struct item_range {
    int16_t lower;
    int16_t upper;
};

// "lower-upper", split at the first hyphen; each part is cut to 19
// characters. An empty upper part makes the upper value the lower one.
item_range read_item(const char* item, value_reader read_value) {
    char lower[ITEM_PART_SIZE], upper[ITEM_PART_SIZE];
    const char* hyphen = std::strchr(item, '-');
    std::size_t lower_length = hyphen ? std::size_t(hyphen - item) : std::strlen(item);
    if (lower_length > ITEM_PART_SIZE - 1) lower_length = ITEM_PART_SIZE - 1;
    std::memcpy(lower, item, lower_length);
    lower[lower_length] = '\0';
    upper[0] = '\0';
    if (hyphen) {
        std::strncpy(upper, hyphen + 1, ITEM_PART_SIZE - 1);
        upper[ITEM_PART_SIZE - 1] = '\0';
    }
    item_range range;
    range.lower = read_value(lower);
    range.upper = upper[0] ? read_value(upper) : range.lower;
    return range;
}

// What the items of a keyword hold: how a value is read, the field's lowest
// and highest values (the range of "*" and of an open step) and where each
// value goes.
struct item_field {
    value_reader read_value;
    int lowest;
    int highest;
    void (*add)(int value);
};

const item_field MONTH_FIELD = {read_month, 0, 11, event_month};
const item_field MONTH_DAY_FIELD = {read_number, 1, 31, event_mday};
const item_field WEEK_DAY_FIELD = {read_weekday, 0, 6, event_wday};
const item_field HOUR_FIELD = {read_number, 0, 23, event_hour};
const item_field MINUTE_FIELD = {read_number, 0, 59, event_minute};

struct item_values {
    int lower;
    int upper;
    int step;  // below 1: the item gives nothing
};

// A plain item or "*" (the field's whole range), either followed by "/step"
// for every step-th value of it; "lower/step" runs on to the field's highest
// value. The writer writes plain values only.
item_values read_set_item(const char* item, const item_field& field) {
    const char* slash = std::strchr(item, '/');
    char values[DB_LINE_BUFFER];  // the item without its step; a token is never longer
    std::size_t length = slash ? std::size_t(slash - item) : std::strlen(item);
    if (length > sizeof values - 1) length = sizeof values - 1;
    std::memcpy(values, item, length);
    values[length] = '\0';
    const int step = slash ? read_number(slash + 1) : 1;
    if (std::strcmp(values, "*") == 0) return {field.lowest, field.highest, step};
    const item_range range = read_item(values, field.read_value);
    const bool open = slash != nullptr && std::strchr(values, '-') == nullptr;
    return {range.lower, open ? field.highest : range.upper, step};
}

// Hands every value of the item to the field, in ascending order; a range
// running downwards gives nothing, and so does a step below 1.
void add_item(const char* item, const item_field& field) {
    const item_values values = read_set_item(item, field);
    if (values.step < 1) return;
    for (int v = values.lower; v <= values.upper; v += values.step) field.add(v);  // int: 32767 still ends
}

void add_items(char** tokens, int count, int first, const item_field& field) {
    for (int i = first; i < count; ++i) add_item(tokens[i], field);
}

// "last" is the last day of the month, "last-N" N days before it.
bool add_day_from_end(const char* item) {
    if (compare_nocase(item, "last") == 0) {
        event_mday_from_end(0);
        return true;
    }
    if (compare_nocase_n(item, "last-", 5) != 0) return false;
    event_mday_from_end(read_number(item + 5));
    return true;
}

// "Mon#1" to "Mon#5" and "Mon#last": a weekday (name or number) and which of
// it in the month.
bool add_nth_weekday(const char* item) {
    const char* hash = std::strchr(item, '#');
    if (hash == nullptr) return false;
    char day[ITEM_PART_SIZE];
    std::size_t length = std::size_t(hash - item);
    if (length > ITEM_PART_SIZE - 1) length = ITEM_PART_SIZE - 1;
    std::memcpy(day, item, length);
    day[length] = '\0';
    const int number = read_number(hash + 1);
    const int nth = compare_nocase(hash + 1, "last") == 0 ? NTH_LAST : number > 0 ? number : 0;
    event_wday_nth(read_weekday(day), nth);  // the builder ignores what is not 1..5 or last
    return true;
}

void add_month_days(char** tokens, int count) {
    for (int i = 2; i < count; ++i)
        if (!add_day_from_end(tokens[i])) add_item(tokens[i], MONTH_DAY_FIELD);
}

void add_week_days(char** tokens, int count) {
    for (int i = 2; i < count; ++i)
        if (!add_nth_weekday(tokens[i])) add_item(tokens[i], WEEK_DAY_FIELD);
}

// ---- Keyword handlers ---------------------------------------------------------------

void kw_action_spec(reader_state*, char** tokens, int) { event_action(tokens[1]); }

void kw_action_type(reader_state* state, char** tokens, int) {
    if (compare_nocase(tokens[1], "Run") == 0)
        event_action_type(ACTION_RUN);
    else
        notice_line(state, "db_read(), line %d: invalid action type \"%s\".", tokens[1]);
}

void kw_day_of(reader_state* state, char** tokens, int count) {
    if (compare_nocase(tokens[1], "Month") == 0)
        add_month_days(tokens, count);
    else if (compare_nocase(tokens[1], "Week") == 0)
        add_week_days(tokens, count);
    else
        notice_line(state, "db_read(), line %d: invalid day-of: \"%s\".", tokens[1]);
}

// "Disabled" alone or with "yes" keeps the event from running; "no" undoes it.
void kw_disabled(reader_state* state, char** tokens, int count) {
    if (count == 1 || compare_nocase(tokens[1], "yes") == 0)
        event_disabled(true);
    else if (compare_nocase(tokens[1], "no") == 0)
        event_disabled(false);
    else
        notice_line(state, "db_read(), line %d: invalid disabled: \"%s\".", tokens[1]);
}

// Whole minutes from 0 (or 1) to LIMIT_MOST, digits only: a deadline or
// timeout that is not exactly understood is noted, never guessed.
bool read_minutes(const char* text, int32_t least, int32_t* minutes) {
    if (*text == '\0') return false;
    int32_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > LIMIT_MOST) return false;
    }
    if (value < least) return false;
    *minutes = value;
    return true;
}

void kw_deadline(reader_state* state, char** tokens, int) {
    int32_t minutes;
    if (read_minutes(tokens[1], 0, &minutes)) event_deadline(minutes);
    else notice_line(state, "db_read(), line %d: invalid deadline \"%s\".", tokens[1]);
}

void kw_timeout(reader_state* state, char** tokens, int) {
    int32_t minutes;
    if (read_minutes(tokens[1], 1, &minutes)) event_timeout(minutes);
    else notice_line(state, "db_read(), line %d: invalid timeout \"%s\".", tokens[1]);
}

void kw_event(reader_state* state, char** tokens, int) {
    make_pending_event(state);
    event_reset();
    state->pending = true;
    state->pending_line = state->line;
    event_name(tokens[1]);
}

void kw_hour(reader_state*, char** tokens, int count) { add_items(tokens, count, 1, HOUR_FIELD); }
void kw_min(reader_state*, char** tokens, int count) { add_items(tokens, count, 1, MINUTE_FIELD); }
void kw_month(reader_state*, char** tokens, int count) { add_items(tokens, count, 1, MONTH_FIELD); }

void kw_priority(reader_state*, char** tokens, int) {
    event_priority(read_number(tokens[1]), read_number(tokens[2]));
}

void kw_year(reader_state*, char** tokens, int count) {
    for (int i = 1; i < count; ++i) {
        item_range range = read_item(tokens[i], read_number);
        event_year(range.lower, range.upper);
    }
}

struct db_keyword {
    const char* keyword;
    int minimum;  // least number of arguments after the keyword
    void (*handler)(reader_state* state, char** tokens, int count);
};

const db_keyword keywords[] = {
    {"Action-spec", 1, kw_action_spec},
    {"Action-type", 1, kw_action_type},
    {"Day-of", 2, kw_day_of},
    {"Disabled", 0, kw_disabled},
    {"Deadline", 1, kw_deadline},
    {"Event", 1, kw_event},
    {"Hour", 1, kw_hour},
    {"Min", 1, kw_min},
    {"Month", 1, kw_month},
    {"Priority", 2, kw_priority},
    {"Timeout", 1, kw_timeout},
    {"Year", 1, kw_year},
};

const db_keyword* find_keyword(const char* word) {
    for (const db_keyword& entry : keywords)
        if (compare_nocase(word, entry.keyword) == 0) return &entry;
    return nullptr;
}

// ---- The line loop ------------------------------------------------------------------


// One line, like read_tokens, but a carriage return in front of the line
// feed is taken off first: it belongs to the line end, not to the last token.
int read_db_line(std::FILE* stream, char* buffer, int* count, char** tokens) {
    int length = read_line(stream, buffer + 1, DB_LINE_BUFFER - 1);
    if (length > 0 && buffer[length] == '\r') buffer[length--] = '\0';
    *count = length < 0 ? 0 : split_tokens(buffer + 1, buffer, tokens, DB_MAX_TOKENS, "", TOKEN_DELIMITERS);
    return length;
}

enum line_outcome { LINE_NEXT, LINE_STOP };

// The magic line, when it is still due: false ends the reading.
bool take_magic(reader_state* state, const char* first) {
    if (compare_nocase(first, "SKEDO-Database") == 0 || (state->flags & DB_MAGIC_OPTIONAL)) {
        state->magic_seen = true;
        return true;
    }
    ++state->notice_count;
    state->file_not_taken = true;
    note_errorf(COND_NOT_A_DATABASE, "\"%s\" is not a skedo database.", state->name);
    return false;
}

line_outcome take_line(reader_state* state, char** tokens, int count) {
    if (count == 0 || std::strcmp(tokens[0], "#") == 0) return LINE_NEXT;
    if (!state->magic_seen) {
        bool is_magic = compare_nocase(tokens[0], "SKEDO-Database") == 0;
        if (!take_magic(state, tokens[0])) return LINE_STOP;
        if (is_magic) return LINE_NEXT;
    }
    if (state->in_header &&
        (compare_nocase(tokens[0], "Version") == 0 || compare_nocase(tokens[0], "Priority") == 0))
        return LINE_NEXT;
    const db_keyword* entry = find_keyword(tokens[0]);
    if (entry == nullptr) {
        notice_line(state, "db_read(), line %d: Unrecognized element \"%s\".", tokens[0]);
        return LINE_NEXT;
    }
    state->in_header = false;
    if (count <= entry->minimum) {
        notice_line(state, "db_read(), line %d: too few arguments for \"%s\".", tokens[0]);
        return LINE_NEXT;
    }
    entry->handler(state, tokens, count);
    return LINE_NEXT;
}

}  // namespace

int db_read_stream(std::FILE* stream, const char* name, int flags, db_event_sink sink,
                   void* context, bool* not_taken) {
    reader_state state = {name, flags, sink, context, 1, false, true, false, 0, 0, false};
    char buffer[DB_LINE_BUFFER];
    char* tokens[DB_MAX_TOKENS];
    int count = 0;
    while (read_db_line(stream, buffer, &count, tokens) != -1) {
        if (take_line(&state, tokens, count) == LINE_STOP) break;
        ++state.line;
    }
    make_pending_event(&state);
    if (not_taken != nullptr) *not_taken = state.file_not_taken;
    return state.notice_count;
}

int db_read_file(const char* name, int flags, db_event_sink sink, void* context, bool* not_taken) {
    if (not_taken != nullptr) *not_taken = false;
    std::FILE* stream = svc_fopen(name, "r");
    if (stream == nullptr) {
        if (not_taken != nullptr && errno != ENOENT) *not_taken = true;
        note_errorf(COND_NOTICE, "db_read() can't access database \"%s\"", name);
        return 1;
    }
    struct closer {
        std::FILE* stream;
        ~closer() { std::fclose(stream); }
    } close_at_end{stream};
    return db_read_stream(stream, name, flags, sink, context, not_taken);
}
