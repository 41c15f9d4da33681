// The rows that say when an event may run besides its time pattern: waits
// for power, network, idle or a probe, an exclusive group, chains on other
// events, a spread and a random delay, runs at start and after a resume. The
// record keeps each as the text the database writes after its keyword; one
// table here reads, checks and words them for every program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "event/event.h"

constexpr int FLOW_MINUTES_MOST = 1440;            // Spread, Random-delay, idle minutes
constexpr int FLOW_GROUP_SIZE_MOST = 99;           // programs of one group at once
constexpr int64_t FLOW_WITHIN_MOST = 366 * 86400;  // the window of Only-if, in seconds

enum flow_wait_kind : uint8_t { WAIT_AC_POWER, WAIT_NETWORK, WAIT_IDLE, WAIT_COMMAND };
// Which end of the other event's run a chain waits for.
enum flow_result : uint8_t { FLOW_OK, FLOW_FAILED, FLOW_DONE };

struct flow_wait {
    flow_wait_kind kind;
    int idle_minutes = 0;  // WAIT_IDLE
    std::string command;   // WAIT_COMMAND: program and arguments
};

// Every flow row of one record, read at once.
struct event_flow {
    std::vector<flow_wait> waits;  // all must hold
    std::string group;             // "": none
    int group_size = 1;
    std::string after;  // "": none
    flow_result after_result = FLOW_OK;
    std::string only_if;  // "": none; it must have ended ok within only_if_seconds
    int64_t only_if_seconds = 0;
    int spread = 0;        // minutes, 0: none
    int random_delay = 0;  // minutes, 0: none
    bool at_start = false;
    bool at_resume = false;
    int64_t expect_success_seconds = 0;  // 0: none; else the longest time without an ok run
    std::string ping_url;                // "": none; the monitor's http or https URL
    bool any = false;                    // the record has a flow row
};
event_flow event_flow_of(const event* ev);

// The keyword of a flow row's kind ("Wait-for"), and the kind of a keyword
// compared without regard to case (EXTRA_END: none).
const char* flow_keyword(extra_kind kind);
extra_kind flow_kind_named(const char* keyword);
// Whether a record may hold several rows of the kind (Wait-for, At).
bool flow_kind_repeats(extra_kind kind);

// The text a row of `kind` keeps for the values of its line (the tokens after
// the keyword), as the database writes it after "Keyword: ". False, with
// the reason in *error (fit for a notice), for values the row cannot take.
bool flow_text(extra_kind kind, char* const* values, int count, std::string* text, std::string* error);
// Null when `text` is one flow_text makes, else the reason (for a record
// that came from a client rather than the reader).
const char* flow_unstorable(extra_kind kind, const char* text);

// The flow rows of a line of text, "Wait-for: ac-power; Group: disk" (a
// semicolon outside quotes ends each), as their kinds and kept texts, for a
// window that edits them on one line; false, with the reason in *error, at
// the first part that no row takes. And the event's rows as such a line.
bool flow_rows_from_line(const std::string& line, std::vector<std::pair<extra_kind, std::string>>* rows,
                         std::string* error);
std::string flow_rows_line(const event* ev);

// The event's flow rows in words, each after ", " ("" without any), and the
// words of when an event with only At rows runs ("" for another event).
std::string flow_phrase(const event* ev);
std::string flow_only_at_words(const event* ev);
// "after sync fails": when an event with an After row runs, the words that
// stand for its next run time, which no clock gives ("" for another event).
std::string flow_after_words(const event* ev);

// Whether the event's time pattern is not used: it has At rows or an After
// row and no time rows of its own (every set empty), so that it does not run
// every minute.
bool flow_without_clock(const event* ev);
// Whether the event has an After row and time rows too, which are not used.
bool flow_unused_times(const event* ev);

// The name of the event that an After or Only-if text names, and the same
// text naming `new_name` instead (for a rename).
std::string flow_named_event(extra_kind kind, const char* text);
std::string flow_renamed(extra_kind kind, const char* text, const char* new_name);

// The names of a cycle that the After row of the event `name` (following
// `after`) closes, "a, b, a", or "" when there is none. after_of gives the
// After row's event of another event by name ("" for none or no event).
std::string flow_cycle(const std::string& name, const std::string& after,
                       const std::function<std::string(const std::string&)>& after_of);

// The stable offset of a Spread row, 0 to spread-1 minutes, from a hash of
// the user and the event's name: the same in every program and on every start.
int flow_spread_offset(const char* user, const char* event_name, int spread);
