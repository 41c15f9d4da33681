// Inside the database reader: the state of one reading, which the line loop
// (database_read.cpp) and the making of its events (reader_events.cpp) share,
// and the one way both note a problem.
#pragma once

#include <string>
#include <unordered_map>

#include "database/database.h"
#include "database/name_table.h"

struct reader_state {
    const char* name;
    int flags;
    db_event_sink sink;
    void* context;
    bool shortcuts = true;  // the quick ways for the lines the writer writes (DB_GENERAL_PATH: none)
    int line = 1;
    bool magic_seen = false;
    bool in_header = true;  // no first token found in the keyword table yet
    bool pending = false;   // an event is in the builder and not yet made
    int pending_line = 0;   // the line of its "Event" line
    // Its name (as the builder keeps it) and name_table_hash of it; unchecked:
    // not yet looked up among the names made before.
    char pending_name[EVENT_TEXT_SIZE];
    std::size_t pending_length = 0;
    uint32_t pending_hash = 0;
    bool name_unchecked = false;
    int plain_day_kind = -1;    // the kind of its plain days so far, -1: none yet
    bool pending_lost = false;  // it lost a value it cannot hold: made disabled
    bool line_lost = false;     // the current line lost one (reader_value_lost)
    int environment_rows = 0, skip_rows = 0, skip_once_rows = 0;  // its rows of these kinds so far
    bool line_cut = false;  // the current line lost text: past the buffer, a NUL byte, words past 50
    int notice_count = 0;
    bool file_not_taken = false;  // the file exists but none of it was read
    // The names of the events made so far with the line of each one's "Event"
    // line: names are unique without regard to case.
    name_table names;
    // By folded name: the first number of a free name to try for it, so that
    // many events of one name do not search from " (2)" each time.
    std::unordered_map<std::string, int> next_free;
};

// Notes "db_read(), line LINE: " and the formatted text (condition 0) and
// counts it.
void reader_notice(reader_state* state, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Every keyword row calls this where a value of its line is not kept as
// written (out of what the record holds, unknown where no default is safe,
// cut): a value never widens a set, so the event of the line is made
// disabled, and the line gets one notice saying so after its own notices.
void reader_value_lost(reader_state* state);

// Digits only, from `least` to `most`, into *value; false for anything else.
bool reader_whole_number(const char* text, int least, int most, int* value);

// Gives the builder the name of an "Event" line: the name as the builder
// keeps it (cut to 99 characters), or, when an event made earlier has it
// without regard to case, a free name, which is noted. The look-up waits for
// reader_check_name, which every notice and the making of the event call.
void reader_name_event(reader_state* state, const char* name);
void reader_check_name(reader_state* state);

// The keyword handlers of the rows of an event's own world (reader_world.cpp).
void kw_directory(reader_state* state, char** tokens, int count);
void kw_environment(reader_state* state, char** tokens, int count);
void kw_retry(reader_state* state, char** tokens, int count);
void kw_zone(reader_state* state, char** tokens, int count);
void kw_unstored_line(reader_state* state, char** tokens, int count);
void kw_skip(reader_state* state, char** tokens, int count);
void kw_skip_once(reader_state* state, char** tokens, int count);
void kw_paused_until(reader_state* state, char** tokens, int count);
void kw_notify(reader_state* state, char** tokens, int count);
// Every flow row (reader_flow.cpp): the keyword in tokens[0] says which.
void kw_flow(reader_state* state, char** tokens, int count);

// Makes the pending event, if any, and hands it to the sink. One too large for
// a reply is shared out over several, which is noted.
void make_pending_event(reader_state* state);
