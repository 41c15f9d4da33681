// Reading the event database: the magic and header lines, the keyword table
// and its handlers, items, ranges and names. Every line or value that is not
// taken as written is noted with its line number; a bad line is skipped.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "common/alloc.h"
#include "common/condition_codes.h"
#include "common/conditions.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "common/tokens.h"
#include "database/database.h"
#include "database/reader_state.h"
#include "event/day_forms.h"

namespace {

constexpr int ITEM_PART_SIZE = 20;  // one part of an item: 19 characters and a NUL

// ---- Values ---------------------------------------------------------------------------
// Each value of a line is read for one kind of field. A value is known when it
// is a whole number or one of the kind's names. A known value outside the real
// ones (hour 25) is noted and handed on as before, since the builder keeps it
// as a bit that matches nothing; a value that does not fit the field at all
// (a year of 99999) is noted and not kept, never wrapped into another value.
// A value never widens a set: one that is not kept (an empty set means
// "any") disables its event through reader_value_lost.

// What the values of a keyword are: what notices call them, the real ones
// (also the range of "*" and of an open step), what the field can hold at
// all, the names that may stand for them, and where each value goes.
struct value_kind {
    const char* what;                 // "hour", "day of the week"
    int lowest, highest;              // the values that stand for real moments
    int field_lowest, field_highest;  // what the field can hold
    const char* const* names;         // month or weekday names, or null
    int name_count;
    void (*add)(int value);       // null: the handler takes the values itself
    int set_lowest, set_highest;  // the values add keeps a bit for (the rest it drops)
};

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Items are 16-bit numbers; a priority is one byte.
const value_kind YEARS = {"year", 0, INT16_MAX, 0, INT16_MAX, nullptr, 0, nullptr};
const value_kind MONTHS = {"month", 0, 11, INT16_MIN, INT16_MAX, month_names, 12, event_month, 0, 15};
const value_kind MONTH_DAYS = {"day of the month", 1, 31, INT16_MIN, INT16_MAX, nullptr, 0,
                               event_mday,         1, 32};
const value_kind WEEK_DAYS = {"day of the week",     0, 6,          INT16_MIN, INT16_MAX,
                              weekday_abbreviations, 7, event_wday, 0,         31};
const value_kind HOURS = {"hour", 0, 23, INT16_MIN, INT16_MAX, nullptr, 0, event_hour, 0, 31};
const value_kind MINUTES = {"minute", 0, 59, INT16_MIN, INT16_MAX, nullptr, 0, event_minute, 0, 63};
// -1 is the class that changes nothing; a level of -1 (an empty field of the
// dialog) counts as level 0.
const value_kind PRIORITY_CLASSES = {"priority class", -1, 3, INT8_MIN, INT8_MAX, nullptr, 0, nullptr};
const value_kind PRIORITY_VALUES = {"priority value", -1, 31, INT8_MIN, INT8_MAX, nullptr, 0, nullptr};

struct part_value {
    long value;
    bool known;  // a whole number, or a name of its kind
};

// A decimal integer: blanks skipped, an optional sign, digits up to the first
// other character (none gives 0). Known when digits end the text.
part_value read_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long value = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        digits = true;
        if (value <= 10L * INT16_MAX) value = value * 10 + (*text - '0');  // beyond stays beyond
    }
    return {negative ? -value : value, digits && *text == '\0'};
}

bool fits_field(long value, const value_kind& kind) {
    return value >= kind.field_lowest && value <= kind.field_highest;
}

bool is_real(long value, const value_kind& kind) { return value >= kind.lowest && value <= kind.highest; }

// One to five digits at *text standing for a real value of the kind, as the
// writer writes every value: *text moves past them. False for anything else,
// which the general readers then read and note.
bool read_plain_value(const char** text, const value_kind& kind, int* value) {
    const char* at = *text;
    int v = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9' && digits < 5; ++at, ++digits) v = v * 10 + (*at - '0');
    if (digits == 0 || (*at >= '0' && *at <= '9') || !is_real(v, kind)) return false;
    *value = v;
    *text = at;
    return true;
}

// A part whose first character is a digit is a number; any other is the index
// of the first equal name of its kind. No equal name gives the count of the
// names, a value whose bit matches nothing.
part_value read_part(const char* text, const value_kind& kind) {
    if (kind.names == nullptr || (*text >= '0' && *text <= '9')) return read_number(text);
    for (int i = 0; i < kind.name_count; ++i)
        if (compare_nocase(text, kind.names[i]) == 0) return {i, true};
    return {kind.name_count, false};
}

// ---- Items ------------------------------------------------------------------------------

struct item_range {
    int lower;
    int upper;
};

// The parts of an item, split at its first hyphen and each cut to 19
// characters. `cut` tells whether either was longer.
struct item_parts {
    char lower[ITEM_PART_SIZE];
    char upper[ITEM_PART_SIZE];
    bool has_hyphen;
    bool cut;
};

void copy_part(char* to, const char* from, std::size_t length, bool* cut) {
    if (length > ITEM_PART_SIZE - 1) {
        length = ITEM_PART_SIZE - 1;
        *cut = true;
    }
    std::memcpy(to, from, length);
    to[length] = '\0';
}

item_parts split_item(const char* item) {
    item_parts parts;
    parts.cut = false;
    const char* hyphen = std::strchr(item, '-');
    parts.has_hyphen = hyphen != nullptr;
    copy_part(parts.lower, item, hyphen ? std::size_t(hyphen - item) : std::strlen(item), &parts.cut);
    parts.upper[0] = '\0';
    if (hyphen) copy_part(parts.upper, hyphen + 1, std::strlen(hyphen + 1), &parts.cut);
    return parts;
}

// Reads "lower-upper" into `range`: an empty lower part before a hyphen is
// 0 (so "-5" is 0 to 5), an empty upper part makes the upper value the lower
// one. Notes the first thing wrong with the item. False when nothing of it is
// to be kept, because a value does not fit its field.
bool read_item(reader_state* state, const char* item, const value_kind& kind, item_range* range) {
    const char* at = item;
    if (state->shortcuts &&
        read_plain_value(&at, kind, &range->lower)) {  // "N" or "N-M" of real values, M not below N
        if (*at == '\0') {
            range->upper = range->lower;
            return true;
        }
        if (*at == '-' && read_plain_value(&++at, kind, &range->upper) && *at == '\0' &&
            range->lower <= range->upper)
            return true;
    }
    item_parts parts = split_item(item);
    part_value low =
        parts.has_hyphen && parts.lower[0] == '\0' ? part_value{0, true} : read_part(parts.lower, kind);
    part_value high = parts.upper[0] != '\0' ? read_part(parts.upper, kind) : low;
    const char* wide = !fits_field(low.value, kind)    ? parts.lower
                       : !fits_field(high.value, kind) ? parts.upper
                                                       : nullptr;
    if (wide != nullptr) {
        reader_notice(state, state->line, "%s %.20s out of range %d to %d; item ignored.", kind.what, wide,
                      kind.lowest, kind.highest);
        reader_value_lost(state);
        return false;
    }
    *range = {int(low.value), int(high.value)};
    if (parts.cut || low.value > high.value) reader_value_lost(state);
    if (parts.cut)
        reader_notice(state, state->line, "item \"%.24s\" cut to 19 characters a part.", item);
    else if (!low.known || !high.known)
        reader_notice(state, state->line, "unknown %s \"%.24s\".", kind.what, item);
    else if (!is_real(low.value, kind) || !is_real(high.value, kind))
        reader_notice(state, state->line, "%s %ld out of range %d to %d.", kind.what,
                      is_real(low.value, kind) ? high.value : low.value, kind.lowest, kind.highest);
    else if (low.value > high.value)
        reader_notice(state, state->line, "range \"%.24s\" runs backwards; it holds nothing.", item);
    return true;
}

struct item_values {
    int lower;
    int upper;
    int step;  // below 1: the item gives nothing
};

// A plain item or "*" (the kind's whole range), either followed by "/step"
// for every step-th value of it; "lower/step" runs on to the kind's highest
// value. The writer writes plain values only. Notes the first thing wrong
// with the item; false when nothing of it is to be kept.
bool read_set_item(reader_state* state, const char* item, const value_kind& kind, item_values* values) {
    const char* slash = std::strchr(item, '/');
    char plain[DB_LINE_BUFFER];  // the item without its step; a token is never longer
    std::size_t length = slash ? std::size_t(slash - item) : std::strlen(item);
    if (length > sizeof plain - 1) length = sizeof plain - 1;
    std::memcpy(plain, item, length);
    plain[length] = '\0';
    if (std::strcmp(plain, "*") == 0) {
        *values = {kind.lowest, kind.highest, 1};
    } else {
        item_range range;
        if (!read_item(state, plain, kind, &range)) return false;
        const bool open = slash != nullptr && std::strchr(plain, '-') == nullptr;
        *values = {range.lower, open ? kind.highest : range.upper, 1};
    }
    if (slash != nullptr) {
        const part_value step = read_number(slash + 1);
        values->step =
            int(std::min(step.value, 1L + INT16_MAX));  // a longer step gives one value all the same
        if (!step.known)
            reader_notice(state, state->line, "unknown step in \"%.24s\".", item);
        else if (step.value < 1)
            reader_notice(state, state->line, "step below 1 in \"%.24s\"; it holds nothing.", item);
        if (values->step < 1) reader_value_lost(state);
    }
    return true;
}

// Hands every value of the item to its kind, in ascending order; a range
// running downwards gives nothing, and so does a step below 1. Returns the
// number of values handed.
int add_item(reader_state* state, const char* item, const value_kind& kind) {
    int plain;
    const char* at = item;
    if (state->shortcuts && read_plain_value(&at, kind, &plain) && *at == '\0') {  // the writer's items
        kind.add(plain);
        return 1;
    }
    item_values values;
    if (!read_set_item(state, item, kind, &values) || values.step < 1) return 0;
    int handed = 0;
    for (int v = values.lower; v <= values.upper; v += values.step, ++handed) {
        if (v < kind.set_lowest || v > kind.set_highest)
            reader_value_lost(state);  // the set has no bit for it
        kind.add(v);                   // int: 32767 still ends
    }
    return handed;
}

int add_items(reader_state* state, char** tokens, int count, int first, const value_kind& kind) {
    int handed = 0;
    for (int i = first; i < count; ++i) handed += add_item(state, tokens[i], kind);
    return handed;
}

// "last" is the last day of the month, "last-N" N days before it (0 to 30
// stand for real days). False when the item is no such form.
bool add_day_from_end(reader_state* state, const char* item) {
    if (compare_nocase(item, "last") == 0) {
        event_mday_from_end(0);
        return true;
    }
    if (compare_nocase_n(item, "last-", 5) != 0) return false;
    const part_value before = read_number(item + 5);
    if (before.value < 0 || before.value > 31) reader_value_lost(state);  // the set has bits 0 to 31
    if (!fits_field(before.value, MONTH_DAYS)) {
        reader_notice(state, state->line, "day \"%.24s\" out of range last to last-30; item ignored.", item);
        return true;
    }
    if (!before.known)
        reader_notice(state, state->line, "unknown day of the month \"%.24s\".", item);
    else if (before.value < 0 || before.value > 30)
        reader_notice(state, state->line, "day \"%.24s\" out of range last to last-30.", item);
    event_mday_from_end(int(before.value));
    return true;
}

// "Mon#1" to "Mon#5" and "Mon#last": a weekday (name or number) and which of
// it in the month. False when the item is no such form.
bool add_nth_weekday(reader_state* state, const char* item) {
    const char* hash = std::strchr(item, '#');
    if (hash == nullptr) return false;
    char day[ITEM_PART_SIZE];
    bool cut = false;
    copy_part(day, item, std::size_t(hash - item), &cut);
    const part_value weekday = read_part(day, WEEK_DAYS);
    const part_value number = read_number(hash + 1);
    const bool last = compare_nocase(hash + 1, "last") == 0;
    if (!last && !fits_field(number.value, WEEK_DAYS)) {
        reader_notice(state, state->line, "\"%.24s\" out of range #1 to #5 and #last; item ignored.", item);
        reader_value_lost(state);
        return true;
    }
    if (cut || !weekday.known || !fits_field(weekday.value, WEEK_DAYS) || (!last && !number.known))
        reader_notice(state, state->line, "unknown day of the week \"%.24s\".", item);
    else if (!is_real(weekday.value, WEEK_DAYS))
        reader_notice(state, state->line, "day of the week %ld out of range 0 to 6.", weekday.value);
    else if (!last && (number.value < 1 || number.value > 5))
        reader_notice(state, state->line, "\"%.24s\" out of range #1 to #5 and #last.", item);
    const int nth = last ? NTH_LAST : number.value > 0 ? int(number.value) : 0;
    if (!is_real(weekday.value, WEEK_DAYS) || (!last && (number.value < 1 || number.value > 5)))
        reader_value_lost(state);  // the builder keeps weekdays 0 to 6, each #1 to #5 and #last
    if (fits_field(weekday.value, WEEK_DAYS))
        event_wday_nth(int(weekday.value), nth);  // the builder ignores what is not 1..5 or last
    return true;
}

// The plain values of an item list of days, each form of days not counted.
int add_month_days(reader_state* state, char** tokens, int count) {
    int plain = 0;
    for (int i = 2; i < count; ++i)
        if (!add_day_from_end(state, tokens[i])) plain += add_item(state, tokens[i], MONTH_DAYS);
    return plain;
}

int add_week_days(reader_state* state, char** tokens, int count) {
    int plain = 0;
    for (int i = 2; i < count; ++i)
        if (!add_nth_weekday(state, tokens[i])) plain += add_item(state, tokens[i], WEEK_DAYS);
    return plain;
}

// One number of a line, noted when it is not a known, real value; false when
// it does not fit its field and the line is not to be taken.
bool read_single(reader_state* state, const char* text, const value_kind& kind, long* value) {
    part_value part = read_part(text, kind);
    *value = part.value;
    if (!fits_field(part.value, kind)) {
        reader_notice(state, state->line, "%s %.20s out of range %d to %d; line ignored.", kind.what, text,
                      kind.lowest, kind.highest);
        reader_value_lost(state);
        return false;
    }
    if (!part.known)
        reader_notice(state, state->line, "unknown %s \"%.24s\".", kind.what, text);
    else if (!is_real(part.value, kind))
        reader_notice(state, state->line, "%s %ld out of range %d to %d.", kind.what, part.value, kind.lowest,
                      kind.highest);
    return true;
}

// ---- Keyword handlers ---------------------------------------------------------------

// The name of a line, noted when it is empty or longer than the builder
// holds (it is cut there).
void check_text(reader_state* state, const char* text, const char* what) {
    if (text[0] == '\0')
        reader_notice(state, state->line, "empty %s.", what);
    else if (std::strlen(text) > EVENT_NAME_MOST)
        reader_notice(state, state->line, "%s longer than %d bytes cut.", what, EVENT_NAME_MOST);
}

// A cut action string would run another command line: a longer one is not
// taken at all.
void kw_action_spec(reader_state* state, char** tokens, int) {
    if (tokens[1][0] == '\0') reader_notice(state, state->line, "empty action string.");
    if (std::strlen(tokens[1]) > EVENT_TEXT_MOST) {
        reader_notice(state, state->line, "action string longer than %d bytes; line ignored.",
                      EVENT_TEXT_MOST);
        reader_value_lost(state);
        return;
    }
    event_action(tokens[1]);
}

void kw_action_type(reader_state* state, char** tokens, int) {
    if (compare_nocase(tokens[1], "Run") == 0) {
        event_action_type(ACTION_RUN);
    } else {
        reader_notice(state, state->line, "invalid action type \"%s\".", tokens[1]);
        reader_value_lost(state);
    }
}

const char* day_kind_word(int kind) { return kind == DAY_OF_WEEK ? "week" : "month"; }

// The plain days of one event share one set, read as the kind of the last
// line that added to it: days of the month followed by days of the week turn
// the month days into weekdays. That is noted where it happens.
void note_day_kind(reader_state* state, int kind) {
    if (state->plain_day_kind >= 0 && state->plain_day_kind != kind)
        reader_notice(state, state->line, "days switch from %s to %s; all are read as days of the %s.",
                      day_kind_word(state->plain_day_kind), day_kind_word(kind), day_kind_word(kind));
    state->plain_day_kind = kind;
}

void kw_day_of(reader_state* state, char** tokens, int count) {
    int kind;
    int plain;
    if (compare_nocase(tokens[1], "Month") == 0) {
        kind = DAY_OF_MONTH;
        plain = add_month_days(state, tokens, count);
    } else if (compare_nocase(tokens[1], "Week") == 0) {
        kind = DAY_OF_WEEK;
        plain = add_week_days(state, tokens, count);
    } else {
        reader_notice(state, state->line, "invalid day-of: \"%s\".", tokens[1]);
        reader_value_lost(state);
        return;
    }
    if (plain > 0) note_day_kind(state, kind);
}

// "Disabled" alone or with "yes" keeps the event from running; "no" undoes it.
void kw_disabled(reader_state* state, char** tokens, int count) {
    if (count == 1 || compare_nocase(tokens[1], "yes") == 0)
        event_disabled(true);
    else if (compare_nocase(tokens[1], "no") == 0)
        event_disabled(false);
    else
        reader_notice(state, state->line, "invalid disabled: \"%s\".", tokens[1]);  // and disabled, below
    if (count > 1 && compare_nocase(tokens[1], "yes") != 0 && compare_nocase(tokens[1], "no") != 0)
        reader_value_lost(state);
}

// Whole minutes from `least` to LIMIT_MOST, digits only: a deadline or
// timeout that is not exactly understood is noted, never guessed, and its
// event is disabled (without it, it would run however late or long).
void read_limit(reader_state* state, const char* text, int least, const char* what, void (*set)(int32_t)) {
    int minutes = 0;
    if (reader_whole_number(text, least, LIMIT_MOST, &minutes)) {
        set(minutes);
        return;
    }
    reader_notice(state, state->line, "invalid %s \"%s\".", what, text);
    reader_value_lost(state);
}

void kw_deadline(reader_state* state, char** tokens, int) {
    read_limit(state, tokens[1], 0, "deadline", event_deadline);
}

void kw_timeout(reader_state* state, char** tokens, int) {
    read_limit(state, tokens[1], 1, "timeout", event_timeout);
}

// An event without a name could be neither listed nor named in a request:
// it is kept under a name of its own, disabled, so that it shows and cannot
// run unseen.
void kw_event(reader_state* state, char** tokens, int) {
    make_pending_event(state);
    const bool nameless = tokens[1][0] == '\0';
    if (nameless)
        reader_notice(state, state->line, "empty event name; kept disabled as \"%s\".", DB_NAMELESS_EVENT);
    else
        check_text(state, tokens[1], "event name");
    if (db_has_control(tokens[1]))
        reader_notice(state, state->line, "event name \"%.40s\" holds control characters.",
                      db_shown(tokens[1]).c_str());
    event_reset();
    state->pending = true;
    state->pending_line = state->line;
    state->plain_day_kind = -1;
    state->pending_lost = nameless;
    reader_name_event(state, nameless ? DB_NAMELESS_EVENT : tokens[1]);
    state->environment_rows = state->skip_rows = state->skip_once_rows = 0;
}

void kw_hour(reader_state* state, char** tokens, int count) { add_items(state, tokens, count, 1, HOURS); }
void kw_min(reader_state* state, char** tokens, int count) { add_items(state, tokens, count, 1, MINUTES); }
void kw_month(reader_state* state, char** tokens, int count) { add_items(state, tokens, count, 1, MONTHS); }

void kw_priority(reader_state* state, char** tokens, int) {
    long priority_class = 0, value = 0;
    if (!read_single(state, tokens[1], PRIORITY_CLASSES, &priority_class)) return;
    if (!read_single(state, tokens[2], PRIORITY_VALUES, &value)) return;
    event_priority(int16_t(priority_class), int16_t(value));
}

void kw_year(reader_state* state, char** tokens, int count) {
    for (int i = 1; i < count; ++i) {
        item_range range;
        if (read_item(state, tokens[i], YEARS, &range))
            event_year(int16_t(range.lower), int16_t(range.upper));
    }
}

struct db_keyword {
    const char* keyword;
    int minimum;  // least number of arguments after the keyword
    void (*handler)(reader_state* state, char** tokens, int count);
    int maximum = 0;  // most arguments the keyword uses (the rest are noted); 0: any number
};

// The rows of an event's own world check their own number of values.
const db_keyword keywords[] = {
    {"Action-spec", 1, kw_action_spec, 1},
    {"After", 1, kw_flow, 2},
    {"At", 1, kw_flow, 1},
    {"Action-type", 1, kw_action_type, 1},
    {"Day-of", 2, kw_day_of},
    {"Disabled", 0, kw_disabled, 1},
    {"Deadline", 1, kw_deadline, 1},
    {"Directory", 1, kw_directory},
    {"Environment", 1, kw_environment},
    {"Event", 1, kw_event, 1},
    {"Expect-success", 1, kw_flow, 1},
    {"Group", 1, kw_flow, 2},
    {"Hour", 1, kw_hour},
    {"Min", 1, kw_min},
    {"Month", 1, kw_month},
    {"Notify", 1, kw_notify, 1},
    {"Only-if", 1, kw_flow, 4},
    {"Paused-until", 1, kw_paused_until},
    {"Ping-url", 1, kw_flow, 1},
    {"Priority", 2, kw_priority, 2},
    {"Random-delay", 1, kw_flow, 1},
    {"Retry", 2, kw_retry, 2},
    {"Skip", 1, kw_skip},
    {"Skip-once", 1, kw_skip_once},
    {"Spread", 1, kw_flow, 1},
    {"Timeout", 1, kw_timeout, 1},
    {"Unstored-line", 1, kw_unstored_line},
    {"Wait-for", 1, kw_flow, 2},
    {"Year", 1, kw_year},
    {"Zone", 1, kw_zone},
};

// compare_nocase(word, keyword) == 0 for a keyword of letters and hyphens:
// a bit 0x20 apart is the same letter in the other case there.
bool is_keyword(const char* word, const char* keyword) {
    for (; *keyword != '\0'; ++word, ++keyword)
        if (*word != *keyword && (*keyword == '-' || (*word | 0x20) != (*keyword | 0x20))) return false;
    return *word == '\0';
}

// The keywords by their first two characters folded, each list ended by -1.
struct keyword_index {
    static constexpr int BUCKETS = 64;
    int first[BUCKETS];
    int next[sizeof keywords / sizeof keywords[0]];
    static int bucket(const char* word) { return ((word[0] | 0x20) * 5 + (word[1] | 0x20)) & (BUCKETS - 1); }
    keyword_index() {
        std::fill(std::begin(first), std::end(first), -1);
        for (int i = int(std::size(keywords)) - 1; i >= 0; --i) {
            next[i] = first[bucket(keywords[i].keyword)];
            first[bucket(keywords[i].keyword)] = i;
        }
    }
};

// The row of the keyword, compared without regard to case; with the
// shortcuts, only the keywords that begin alike are compared.
const db_keyword* find_keyword(const char* word, bool shortcuts) {
    if (!shortcuts) {
        for (const db_keyword& entry : keywords)
            if (compare_nocase(word, entry.keyword) == 0) return &entry;
        return nullptr;
    }
    static const keyword_index index;
    if (word[0] == '\0') return nullptr;
    for (int i = index.first[keyword_index::bucket(word)]; i >= 0; i = index.next[i])
        if (is_keyword(word, keywords[i].keyword)) return &keywords[i];
    return nullptr;
}

// ---- The line loop ------------------------------------------------------------------

// One line of the file, split into every token it holds.
struct db_line {
    char buffer[DB_LINE_BUFFER];
    char* tokens[DB_LINE_BUFFER];  // a token takes at least one character and a delimiter
    int count;
    bool cut;       // longer than the buffer holds: the rest was dropped
    bool nul_byte;  // a NUL byte ended the line's text early
};

// A line whose first token is a lone "#" within what the buffer holds.
bool is_comment(const char* text, std::size_t length) {
    std::size_t at = 0;
    while (at < length && is_token_delimiter(text[at])) ++at;
    return at < length && at < std::size_t(DB_LINE_BUFFER - 2) && text[at] == '#' &&
           (at + 1 == length || is_token_delimiter(text[at + 1]));
}

// Reads one line as read_tokens does, but a carriage return in front of the
// line feed is taken off first: it belongs to the line end, not to the last
// token. A line of plain or wholly quoted tokens is split where it lies in
// the reader's block; any other is copied and split by the general
// tokenizer. -1 at the end of the file.
int read_db_line(line_reader* reader, db_line* line, bool general) {
    constexpr std::size_t ROOM = DB_LINE_BUFFER - 2;  // what the buffer holds of a line
    line_extent extent;
    int length;
    std::size_t whole;
    char* text = general ? nullptr : line_in_block(reader, &whole);
    if (text != nullptr) {
        const std::size_t plain = whole > 0 && text[whole - 1] == '\r' ? whole - 1 : whole;
        if (is_comment(text, plain)) {  // whatever follows, nothing of it is read
            line->tokens[0] = const_cast<char*>("#");
            line->count = 1;
            line->cut = line->nul_byte = false;
            return int(plain);
        }
        if (whole <= ROOM) {  // a longer one may lose a second carriage return to the cut
            line->count = split_plain_tokens(text, plain, line->tokens, DB_MAX_TOKENS);
            if (line->count >= 0) {  // it holds no NUL byte
                line->cut = line->nul_byte = false;
                return int(plain);
            }
        }
        length = int(std::min(whole, ROOM));  // as read_line_from would have stored it
        std::memcpy(line->buffer + 1, text, std::size_t(length));
        line->buffer[length + 1] = '\0';
        extent = {long(whole), whole > 0 ? static_cast<unsigned char>(text[whole - 1]) : EOF};
    } else {
        length = read_line_from(reader, line->buffer + 1, DB_LINE_BUFFER - 1, &extent);
    }
    if (extent.last == '\r') --extent.length;
    if (length > 0 && line->buffer[length] == '\r') line->buffer[length--] = '\0';
    line->cut = extent.length > length;
    line->nul_byte = length > 0 && std::strlen(line->buffer + 1) < std::size_t(length);
    line->count = length < 0 ? 0
                             : split_tokens(line->buffer + 1, line->buffer, line->tokens, DB_LINE_BUFFER, "",
                                            TOKEN_DELIMITERS);
    return length;
}

// What the reader drops of a line: its text after a NUL byte or past the
// buffer, and its tokens after the fiftieth, which it caps the count to.
void note_dropped_text(reader_state* state, db_line* line) {
    state->line_cut = line->nul_byte || line->cut || line->count > DB_MAX_TOKENS;
    if (state->line_cut) reader_value_lost(state);
    if (line->nul_byte)
        reader_notice(state, state->line, "NUL byte; the rest of the line is ignored.");
    else if (line->cut)
        reader_notice(state, state->line, "longer than %d characters; the rest is ignored.",
                      DB_LINE_BUFFER - 2);
    if (line->count > DB_MAX_TOKENS) {
        reader_notice(state, state->line, "more than %d words; from \"%.20s\" on ignored.", DB_MAX_TOKENS,
                      line->tokens[DB_MAX_TOKENS]);
        line->count = DB_MAX_TOKENS;
    }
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

// A keyword line: the keyword's row, the count of its arguments, its handler.
void take_keyword_line(reader_state* state, char** tokens, int count) {
    const db_keyword* entry = find_keyword(tokens[0], state->shortcuts);
    if (entry == nullptr) {
        reader_notice(state, state->line, "Unrecognized element \"%s\".", tokens[0]);
        return;
    }
    state->in_header = false;
    if (count <= entry->minimum) {
        reader_notice(state, state->line, "too few arguments for \"%s\".", tokens[0]);
        return;
    }
    if (entry->maximum > 0 && count - 1 > entry->maximum) {
        reader_notice(state, state->line, "\"%s\" takes %d argument%s; from \"%.20s\" on ignored.", tokens[0],
                      entry->maximum, entry->maximum == 1 ? "" : "s", tokens[entry->maximum + 1]);
        if (entry->handler != kw_event) reader_value_lost(state);  // a name's words change no run
        count = entry->maximum + 1;
    }
    entry->handler(state, tokens, count);
}

// The line as its tokens give it back: the keyword, a colon, the values,
// each quoted where it needs to be.
std::string line_text(char* const* tokens, int count) {
    std::string text = tokens[0];
    text += ':';
    for (int i = 1; i < count; ++i) {
        const std::string value = tokens[i];
        const bool plain = !value.empty() && value.find_first_of(" \t\"\\") == std::string::npos;
        text += ' ';
        if (plain) {
            text += value;
            continue;
        }
        text += '"';
        for (char c : value) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

// A line that lost a value disables the event it belongs to, once, with a
// notice that names the line; the event keeps the line as written, so that
// it stays disabled through rewrites until the user fixes it.
void disable_if_lost(reader_state* state, char* const* tokens = nullptr, int count = 0) {
    if (!state->line_lost) return;
    state->line_lost = false;
    if (!state->pending) return;  // before the first event: the builder is reset anyway
    if (count > 0) event_unstored_line(line_text(tokens, count).c_str());
    state->pending_lost = true;
    reader_notice(state, state->line, "event \"%.32s\" disabled until this line is fixed.",
                  state->pending_name);
}

line_outcome take_line(reader_state* state, db_line* line) {
    char** tokens = line->tokens;
    if (line->count > 0 && std::strcmp(tokens[0], "#") == 0) return LINE_NEXT;
    if (line->count == 0) {
        note_dropped_text(state, line);
        disable_if_lost(state);
        return LINE_NEXT;
    }
    if (!state->magic_seen) {
        bool is_magic = compare_nocase(tokens[0], "SKEDO-Database") == 0;
        if (!take_magic(state, tokens[0])) return LINE_STOP;
        if (is_magic) return LINE_NEXT;
    }
    if (state->in_header &&
        (compare_nocase(tokens[0], "Version") == 0 || compare_nocase(tokens[0], "Priority") == 0))
        return LINE_NEXT;
    note_dropped_text(state, line);
    take_keyword_line(state, tokens, line->count);
    disable_if_lost(state, tokens, line->count);
    return LINE_NEXT;
}

// The events a file is likely to hold, so that the table of names is made
// once, at the size it needs: the "Event" lines of sixteen pieces of 16 KiB
// spread over it, scaled to the whole. A file the agent wrote is in time
// order, and its events of one kind lie together: a sample from its front
// alone took those for all. 0 for a stream that is not a file. A file whose
// events turn out more grows its table.
std::size_t expected_events(std::FILE* stream) {
    constexpr std::size_t PIECES = 16;
    constexpr std::size_t PIECE = 16 << 10;
    const int fd = fileno(stream);
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return 0;
    const off_t start = lseek(fd, 0, SEEK_CUR);
    if (start < 0 || file.st_size <= start) return 0;
    const std::size_t rest = std::size_t(file.st_size - start);
    const std::size_t pieces = rest > PIECES * PIECE ? PIECES : 1;
    const std::size_t piece = pieces > 1 ? PIECE : rest;
    const owned<char> sample{static_cast<char*>(std::malloc(piece))};
    if (sample == nullptr) return rest / 160;  // about the writer's bytes per event
    std::size_t events = 0, seen = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t from = pieces > 1 ? k * (rest - piece) / (pieces - 1) : 0;
        const ssize_t got = pread(fd, sample.get(), piece, start + off_t(from));
        if (got <= 0) return rest / 160;
        const char* at = sample.get();
        const char* end = at + got;
        if (from > 0) {  // a piece from within starts at its first whole line
            at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(got)));
            if (at == nullptr) continue;
            ++at;
        }
        seen += std::size_t(end - at);
        while (at != nullptr && at < end) {
            const std::size_t left = std::size_t(end - at);
            if (left >= 5 && compare_nocase_n(at, "Event", 5) == 0) ++events;
            const char* line_end = static_cast<const char*>(std::memchr(at, '\n', left));
            at = line_end != nullptr ? line_end + 1 : nullptr;
        }
    }
    if (pieces == 1 && seen == rest) return events;
    if (events == 0 || seen == 0) return rest / 160;
    return std::size_t(double(events) * double(rest) / double(seen)) + 1;
}

}  // namespace

void reader_notice(reader_state* state, int line, const char* format, ...) {
    reader_check_name(state);  // a renaming of the pending event comes first
    char text[ERROR_TEXT_SIZE];
    int prefix = std::snprintf(text, sizeof text, "db_read(), line %d: ", line);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + prefix, sizeof text - std::size_t(prefix), format, arguments);
    va_end(arguments);
    ++state->notice_count;
    note_error(COND_NOTICE, text);
}

void reader_value_lost(reader_state* state) { state->line_lost = true; }

bool reader_whole_number(const char* text, int least, int most, int* value) {
    if (*text == '\0') return false;
    int n = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        n = n * 10 + (*text - '0');
        if (n > most) return false;
    }
    if (n < least) return false;
    *value = n;
    return true;
}

int db_read_stream(std::FILE* stream, const char* name, int flags, db_event_sink sink, void* context,
                   bool* not_taken) {
    reader_state state = {name, flags, sink, context};
    state.shortcuts = (flags & DB_GENERAL_PATH) == 0;
    name_table_reserve(&state.names, expected_events(stream));
    const std::unique_ptr<db_line> held = std::make_unique<db_line>();  // too large for a thread's stack
    db_line& line = *held;
    // The file is taken a block at a time and its lines found in memory.
    const owned<line_reader> reader{new (named_alloc("db_read", "read buffer", sizeof(line_reader)))
                                        line_reader(stream)};
    while (read_db_line(reader.get(), &line, !state.shortcuts) != -1) {
        if (take_line(&state, &line) == LINE_STOP) break;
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
    const owned_stream close_at_end{stream};
    return db_read_stream(stream, name, flags, sink, context, not_taken);
}
