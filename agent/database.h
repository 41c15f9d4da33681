// The event database file: read once at start-up into the event list,
// rewritten whole (and safely) after every change. The reader and the block
// writer also serve the command-line client, which reads the same syntax.
#pragma once

#include <cstdio>

#include "event/event.h"

void db_read();   // notes problems; only a failed allocation raises
void db_write();  // raises condition 3 when the file cannot be written
void rdmkevent(); // makes the pending event, if any, and inserts it

constexpr int16_t COND_DB_WRITE = 3;

// Reader limits. The writer never writes a line longer than DB_LONGEST_LINE:
// an "Action-spec" line whose 99 characters are all escaped. The buffer holds
// such a line whole (read_tokens keeps size - 2 characters); longer hand-written
// lines are cut there.
constexpr int DB_LONGEST_LINE = 13 + 2 + 2 * (EVENT_TEXT_SIZE - 1);
constexpr int DB_LINE_BUFFER = DB_LONGEST_LINE + 2;
constexpr int DB_MAX_TOKENS = 50;
// Lines of numbers are kept to what a 200-byte reader takes whole.
constexpr int DB_SET_LINE_MAX = 198;

// What a reading hands each event it makes: the record, which the sink then
// owns, and the line number of the event's "Event" line.
using db_event_sink = void (*)(event* made, int line, void* context);

// Reading flags.
constexpr int DB_MAGIC_OPTIONAL = 0x1;  // the magic and header lines may be left out

// Reads the database syntax from `stream` (`name` is what the notices call
// it) and hands each event to `sink`; a null sink inserts it into the event
// list, as db_read does. Every problem is noted (condition 0 or 1) with its
// line number and the line skipped. Returns the number of notices made.
int db_read_stream(std::FILE* stream, const char* name, int flags, db_event_sink sink,
                   void* context);
// The same for the file of a system name or host path; a file that cannot be
// opened is noted ("db_read() can't access database ...") and counts as one.
int db_read_file(const char* name, int flags, db_event_sink sink, void* context);

// What the file puts in front of each event's block, after the header.
constexpr const char* DB_BLOCK_SEPARATOR = "\n# ---------------\n\n";

// One event's block as the database holds it, from its "Event:" line to its
// last set line, every line ended by a line feed. A new NUL-terminated block
// owned by the caller (release with std::free).
char* db_event_block(const event* ev);

// Null when the event can be written and read back unchanged; otherwise the
// reason, a constant text fit for an error reply (a name or action string
// with a line feed, a year before 0, an unknown action type or day kind, a
// deadline or timeout out of its range).
const char* db_unstorable(const event* ev);
