// Reading the rows of an event's own world: its directory, environment,
// retries, zone, skipped days and minutes, pause and notification choice.
// A value that is not taken exactly as written is noted and lost, as every
// row's is (reader_value_lost): the event is kept disabled, so that it never
// runs in another world than the one its file gives it.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/nocase.h"
#include "common/zone_rules.h"
#include "database/database.h"
#include "database/reader_state.h"
#include "event/world_text.h"

namespace {

// Notes the formatted text and a full stop, and loses the line's value. The
// whole notice must fit the error system's 100 bytes.
void value_lost(reader_state* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
void value_lost(reader_state* state, const char* format, ...) {
    char text[80];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    reader_notice(state, state->line, "%s.", text);
    reader_value_lost(state);
}

// The one text of a directory, environment or zone row, or null (noted)
// when the line gives none that can be kept whole.
const char* row_text(reader_state* state, char** tokens, int count, const char* what) {
    if (count > 2) {
        value_lost(state, "%s \"%.20s\" goes on unquoted", what, tokens[1]);
        return nullptr;
    }
    if (state->line_cut) return nullptr;  // the line's own notice says what was lost
    if (tokens[1][0] == '\0') {
        value_lost(state, "empty %s", what);
        return nullptr;
    }
    const int most = std::strcmp(what, "zone") == 0 ? EVENT_NAME_MOST : EVENT_TEXT_MOST;
    if (std::strlen(tokens[1]) > std::size_t(most)) {
        value_lost(state, "%s longer than %d characters", what, most);
        return nullptr;
    }
    return tokens[1];
}

bool room_for_row(reader_state* state, int* rows, const char* what, const char* value) {
    if (*rows < EXTRA_ROWS_MOST) {
        ++*rows;
        return true;
    }
    value_lost(state, "more than %d %s; \"%.12s\" not taken", EXTRA_ROWS_MOST, what, value);
    return false;
}

// "YYYY-MM-DD HH:MM" as the tokenizer leaves it (the date, the hour and the
// minute, a colon being a delimiter), or one quoted token of that text.
bool read_date_minute(char** values, int count, int64_t* calendar) {
    if (count == 3) {
        const std::string text = std::string(values[0]) + " " + values[1] + ":" + values[2];
        return world_read_minute(text.c_str(), calendar);
    }
    return count == 1 && world_read_minute(values[0], calendar);
}

std::string joined(char** values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i == 0 ? "" : i == 1 ? " " : ":") + std::string(values[i]);
    return text;
}

}  // namespace

void kw_directory(reader_state* state, char** tokens, int count) {
    const char* path = row_text(state, tokens, count, "directory");
    if (path == nullptr) return;
    if (!world_directory_valid(path)) {
        value_lost(state, "relative directory \"%.30s\"", path);
        return;
    }
    event_directory(path);
}

void kw_environment(reader_state* state, char** tokens, int count) {
    const char* row = row_text(state, tokens, count, "environment");
    if (row == nullptr) return;
    if (!world_environment_valid(row)) {
        value_lost(state, "invalid environment \"%.20s\": NAME=value or -NAME", row);
        return;
    }
    if (room_for_row(state, &state->environment_rows, "environment rows", row)) event_environment(row);
}

void kw_retry(reader_state* state, char** tokens, int) {
    int times, minutes;
    if (reader_whole_number(tokens[1], 1, RETRY_COUNT_MOST, &times) &&
        reader_whole_number(tokens[2], 1, RETRY_MINUTES_MOST, &minutes))
        event_retry(times, minutes);
    else
        value_lost(state, "invalid retry \"%.8s %.8s\": 1-%d times, 1-%d min", tokens[1], tokens[2],
                   RETRY_COUNT_MOST, RETRY_MINUTES_MOST);
}

void kw_zone(reader_state* state, char** tokens, int count) {
    const char* zone = row_text(state, tokens, count, "zone");
    if (zone == nullptr) return;
    if (zone_find(zone) == nullptr) {
        value_lost(state, "unknown zone \"%.30s\"", zone);
        return;
    }
    event_zone(zone);
}

// A line an earlier reading could not hold, kept as written: the event stays
// disabled until the user fixes it (and deletes this row).
void kw_unstored_line(reader_state* state, char** tokens, int count) {
    const char* line = row_text(state, tokens, count, "unstored line");
    if (line == nullptr) return;
    event_unstored_line(line);
    state->pending_lost = true;
    reader_notice(state, state->line, "line \"%.24s\" kept unstored; event stays disabled.", line);
}

// Each day of a cut line could be cut itself: none of them is taken (the
// line's notice has lost its value).
bool whole_line(const reader_state* state) { return !state->line_cut; }

void kw_skip(reader_state* state, char** tokens, int count) {
    if (!whole_line(state)) return;
    for (int i = 1; i < count; ++i) {
        int32_t day;
        if (!world_read_date(tokens[i], &day))
            value_lost(state, "invalid date \"%.12s\": YYYY-MM-DD", tokens[i]);
        else if (room_for_row(state, &state->skip_rows, "skipped days", tokens[i]))
            event_skip_day(day);
    }
}

void kw_skip_once(reader_state* state, char** tokens, int count) {
    int64_t minute;
    const std::string text = joined(tokens + 1, count - 1);
    if (!whole_line(state)) return;
    if (!read_date_minute(tokens + 1, count - 1, &minute))
        value_lost(state, "invalid skip-once \"%.17s\": YYYY-MM-DD HH:MM", text.c_str());
    else if (room_for_row(state, &state->skip_once_rows, "skipped minutes", text.c_str()))
        event_skip_once(minute);
}

void kw_paused_until(reader_state* state, char** tokens, int count) {
    int64_t minute;
    if (!whole_line(state)) return;
    if (read_date_minute(tokens + 1, count - 1, &minute))
        event_paused_until(minute);
    else
        value_lost(state, "invalid paused-until \"%.17s\": YYYY-MM-DD HH:MM",
                   joined(tokens + 1, count - 1).c_str());
}

void kw_notify(reader_state* state, char** tokens, int) {
    static const char* const CHOICES[] = {"failure", "always", "never", "each-try"};
    for (int i = 0; i < 4; ++i) {
        if (compare_nocase(tokens[1], CHOICES[i]) == 0) {
            event_notify(notify_choice(i));
            return;
        }
    }
    value_lost(state, "invalid notify \"%.10s\": failure, always, never or each-try", tokens[1]);
}
