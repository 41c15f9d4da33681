// The syntax of the event database file: the reader, which hands each event
// it makes to a sink, the block writer and the whole-file writer, and the
// check of what the file can hold. The agent, the command-line client and the
// tests share it; it knows nothing of the agent's list or settings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/alloc.h"
#include "event/event.h"

// Reader limits. The writer never writes a line longer than DB_LONGEST_LINE:
// an "Environment" line whose 4,096 bytes are all escaped. The buffer holds
// such a line whole (read_tokens keeps size - 2 characters); longer hand-written
// lines are cut there.
constexpr int DB_LONGEST_LINE = 13 + 2 + 2 * EVENT_TEXT_MOST;
constexpr int DB_LINE_BUFFER = DB_LONGEST_LINE + 2;
constexpr int DB_MAX_TOKENS = 50;
// Lines of numbers are kept to what a 200-byte reader takes whole.
constexpr int DB_SET_LINE_MAX = 198;

// What a reading hands each event it makes: the record, and the line number of the event's "Event" line. The sink returns
// where the event's name stays readable, unchanged, until the reading ends
// (the record it keeps, or its own copy), or null: the reader then keeps a
// copy of the name for itself, to find names used twice.
using db_event_sink = const char* (*)(owned<event> made, int line, void* context);

// The name the reader gives an event whose "Event" line names none.
constexpr const char* DB_NAMELESS_EVENT = "(no name)";

// Reading flags.
constexpr int DB_MAGIC_OPTIONAL = 0x1;  // the magic and header lines may be left out
// Every line through the general reader, without the shortcuts for the lines
// the writer writes; the results are the same, which the tests compare.
constexpr int DB_GENERAL_PATH = 0x2;

// Reads the database syntax from `stream` (`name` is what the notices call
// it) and hands each event to `sink`. Every problem is noted (condition 0 or
// 1) with its line number and the line skipped. Returns the number of notices
// made. *not_taken, when given, tells whether the text was refused whole (not
// a skedo database).
int db_read_stream(std::FILE* stream, const char* name, int flags, db_event_sink sink, void* context,
                   bool* not_taken = nullptr);
// The same for the file of a system name or host path; a file that cannot be
// opened is noted ("db_read() can't access database ...") and counts as one.
// *not_taken is also set for a file that exists but cannot be opened.
int db_read_file(const char* name, int flags, db_event_sink sink, void* context, bool* not_taken = nullptr);

// What a whole file holds besides its fixed header: the priority of its
// "Priority" header line and its events, handed out one at a time by
// next_event(cursor) until it returns null.
struct db_file_contents {
    int16_t priority_class;
    int16_t priority_value;
    const event* (*next_event)(void* cursor);
    void* cursor;
    // When given, the rows of an event's own world that it calls past are
    // left out of the file (days and minutes to skip that have gone by).
    bool (*row_past)(const event* ev, const extra_row& row) = nullptr;
};

// Replaces the file of a system name or host path with the header and one
// block per event, written a part at a time as it is made, in one step: a
// failure leaves the old file as it was.
// Returns 0 or the service layer's error code (svc_last_failure tells more).
int db_write_file(const char* name, const db_file_contents* contents);

// What the file puts in front of each event's block, after the header.
constexpr const char* DB_BLOCK_SEPARATOR = "\n# ---------------\n\n";

// One event's block as the database holds it, from its "Event:" line to its
// last set line, every line ended by a line feed, NUL-terminated.
owned<char> db_event_block(const event* ev);
// The same block with each set in the shortest items the reader takes
// (ranges, steps, month and weekday names), as show and edit print it; the
// reader gives back the same event.
owned<char> db_event_block_shortest(const event* ev);

// For an event that holds a line the record could not hold (an
// Unstored-line row): the refusal of enabling it, "line "TEXT" cannot be
// stored; fix it first"; else null.
const char* db_unstored_refusal(const event* ev);

// Null when the event can be written and read back unchanged; otherwise the
// reason, a constant text fit for an error reply (an empty name, a name or
// action string with a line feed, a year before 0, an unknown action type or day kind, a
// deadline or timeout out of its range).
const char* db_unstorable(const event* ev);

// Whether a name holds control characters (bytes below 32 but the tab, and
// 127), which a terminal would act on (ESC[31m recolours, CR rewrites the
// line). The file keeps them; the reader and the agent's add note them.
bool db_has_control(const char* text);
// The text with each such byte, and the line feed unless `keep_line_feeds`
// (text of several lines for a terminal), as \xHH: fit to show a person at a
// terminal or in a notice.
std::string db_shown(const char* text, bool keep_line_feeds = false);
