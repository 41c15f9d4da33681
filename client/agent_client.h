// The client side of the agent's pipe: one request and one reply per call
// (several replies for a stream of pages), built in static buffers, with
// every failure noted as condition 1. Used by the desktop program and the
// command-line client alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/alloc.h"
#include "event/event.h"
#include "protocol/changes.h"
#include "protocol/next.h"

constexpr const char* AGENT_PIPE_NAME = "\\PIPE\\SKEDO";
constexpr long AGENT_WAIT_MS = 60000;  // one wait for a busy pipe
// How long one exchange may take, from the first try to connect to the reply,
// before it fails with "Background agent did not answer within N s.": a
// change rewrites the database and may take longer; every other request is
// answered at once.
constexpr long AGENT_ANSWER_MS = ANSWER_WAIT_MS;
constexpr long AGENT_CHANGE_MS = REWRITE_WAIT_MS;
// One limit for every exchange of this process, in milliseconds, instead of
// the two above (0 gives them back).
void agent_set_time_limit(long milliseconds);

// Each returns 1 when the agent accepted the request, else 0 (the failure has
// been noted). The records and names passed in stay the caller's.
int16_t agent_add(const event* ev);
int16_t agent_modify(const char* name, const event* ev);
int16_t agent_del(const char* name);
// A modify (`replacement` given, its disabled flag as it is) or a delete of
// `name` that the agent makes only while the event is still the one whose
// event_fingerprint is `seen`: 1 when made, 0 after a noted failure,
// CHANGED_MEANWHILE without a note when the event was changed or deleted
// meanwhile, -1 without a note when the agent does not know the request.
constexpr int16_t CHANGED_MEANWHILE = 2;
int16_t agent_change_if(const char* name, uint64_t seen, const event* replacement);
// The agent saves its database beside its own file, as "<file>.bak": 1,
// 0 after a noted failure, -1 without a note when it does not know the request.
int16_t agent_backup();

// A new record (the caller's, to hold in owned<event>), or null: after
// a noted failure, for a name the agent does not know, and for agent_getnext
// at the end of the list (the only case without a note).
owned<event> agent_get(const char* name);
owned<event> agent_getnext(const char* name);  // the event whose name follows `name`; "" for the first
owned<event> agent_query(uint16_t type, const char* name);  // RQ_GET or RQ_GETNEXT

// The next occurrences of an event by the agent's clock: up to query.count
// (at most TIMES_MOST) moments into `moments` and the agent's clock into
// *clock. The number of moments, a TIME_NEVER one ending the list early, or
// -1 after a noted failure.
int agent_next(const next_query& query, clock_moment* moments, time_clock* clock);

// The agent's clock and its TZ: the text into `tz` (room `size`, cut to
// fit), or "" with *tz_set false when the agent uses the system's zone.
// 1, or 0 after a noted failure.
int16_t agent_clock_zone(time_clock* clock, char* tz, int size, bool* tz_set);

// Waits until the agent's change counters differ from *seen or wait_ms
// (at most WAIT_CHANGE_MOST_MS) has passed, and puts its counters into
// *seen; a 0 in *seen gets them at once. 1, or 0 after a noted failure.
int16_t agent_wait_change(change_counters* seen, uint32_t wait_ms);

// Sends the request buffer and reads the reply into the reply buffer, waiting
// while the pipe is busy. 1 on success (any reply but RP_ERROR), 0 after a note.
int16_t agent_transact();
// The same on another of the agent's sockets (a system name of a pipe).
int16_t agent_transact_on(const char* pipe);
// A request answered by a series of replies on one connection (the page
// streams): sends the request buffer and calls `take` for each reply, which
// it finds in the reply buffer, until take returns 0 (that was the last) or
// less (a faulty reply, noted by take). Each reply must come within the time
// limit of the one before. 1 when the last has been taken, 0 after a note,
// -1 without a note when the agent does not know the request (it answered
// "Invalid request."; it is then asked a page per exchange).
int16_t agent_transact_stream(int (*take)(void* context), void* context);
// The long form of an exchange (protocol/parts.h): `whole`, a request
// of up to LONG_MESSAGE_MOST bytes, goes as part messages and its last; the
// reply's messages are gathered. 1 on success (any reply but RP_ERROR), 0
// after a note.
int16_t agent_transact_long(const unsigned char* whole);
// agent_transact for a request answered with an event: when the agent
// answers "Event too large for a reply." (an event with a long text), the
// request is made again in the long form.
int16_t agent_transact_event();
// The event of the last reply, an RP_EVENT of either form: a new record
// owned by the caller.
owned<event> agent_reply_event();
// Whether the last reply is the refusal "Event too large for a reply.".
bool agent_reply_too_large();
// Whether the agent answered the last exchange at all: after a failed change,
// false means that it may or may not have been made.
bool agent_answered();
// The whole last reply of the long form (agent_transact_long), its size in
// *size; valid until the next exchange.
const unsigned char* agent_long_reply(std::size_t* size);
// The static buffers of every exchange: what is sent, and the last reply.
unsigned char* agent_request_buffer();
const unsigned char* agent_reply_buffer();
