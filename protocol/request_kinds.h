// Every request of the agent's socket, in one table: its type (the number in
// the message header), its name in docs/protocol.md, how long a client waits
// for the answer, and whether the agent may rewrite the database for it. The
// agent serves only the types of the table, the clients take their time
// limits from it, and the fuzzer seeds each one. A new request adds its
// constant and its row here and its section and row in docs/protocol.md.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t RQ_ADD = 0;
constexpr uint16_t RQ_MODIFY = 1;
constexpr uint16_t RQ_DEL = 2;
constexpr uint16_t RQ_GET = 3;
constexpr uint16_t RQ_GETNEXT = 4;
constexpr uint16_t RQ_STATUS = 5;
constexpr uint16_t RQ_HISTORY = 6;
constexpr uint16_t RQ_OUTPUT = 7;
constexpr uint16_t RQ_RUN_NOW = 8;   // body as RQ_DEL's
constexpr uint16_t RQ_ENABLE = 9;    // body as RQ_DEL's
constexpr uint16_t RQ_DISABLE = 10;  // body as RQ_DEL's
constexpr uint16_t RQ_STOP = 11;     // body as RQ_DEL's
// The next occurrences of an event by the agent's clock (protocol/next.h).
constexpr uint16_t RQ_NEXT = 12;
constexpr uint16_t RQ_NAMES = 13;        // body as RQ_GETNEXT's: the names after this one
constexpr uint16_t RQ_STATUS_ROWS = 14;  // body as RQ_GETNEXT's: the rows after this name
constexpr uint16_t RQ_GET_NOW = 15;      // body as RQ_GET's; answered with RP_EVENT, at once
// The long poll (protocol/changes.h).
constexpr uint16_t RQ_WAIT_CHANGE = 16;
// Every page on one connection: the agent writes the RP_NAMES (or
// RP_STATUS_ROWS) pages after the name, message after message, each after
// the last name of the one before, until one without REPLY_MORE. Body as
// RQ_NAMES's. An agent that does not know them answers "Invalid request.".
constexpr uint16_t RQ_NAMES_STREAM = 17;
constexpr uint16_t RQ_STATUS_ROWS_STREAM = 18;
// Every event on one connection: the replies RQ_GETNEXT gives, one message
// an event from the one after the name on, ended by the chain's own end
// (RP_OK, or the RP_ERROR of an event too large for a reply).
constexpr uint16_t RQ_EVENTS_STREAM = 19;
constexpr uint16_t RQ_RUNNING = 20;  // body: int64 after (a history id; 0 for the first)
// A modify or delete made only while the event is as the client saw it
// (protocol/change_if.h).
constexpr uint16_t RQ_CHANGE_IF = 25;
// The agent's database saved to "<its file>.bak" (mode 0600); no body.
// RP_OK, or RP_ERROR "can't save the database to "PATH": REASON".
constexpr uint16_t RQ_BACKUP = 26;
// The directory and environment an event's program gets (protocol/environment.h).
// Body as RQ_GET's.
// Runs followed as they go on a connection that stays open (protocol/follow.h).
constexpr uint16_t RQ_FOLLOW = 28;  // body as RQ_DEL's; "" follows every event
constexpr uint16_t RQ_ENVIRONMENT = 30;
// The tries planned for failed runs, in name order after a name
// (protocol/retries.h).
constexpr uint16_t RQ_RETRIES = 31;
constexpr uint16_t RQ_WAITING = 40;  // body: u16 skip (entries to pass over; protocol/waiting.h)

// How long a client waits for an answer, from its first try to connect: a
// request answered at once, and one for which the agent may rewrite a large
// database first. RQ_WAIT_CHANGE waits ANSWER_WAIT_MS beyond the wait it asks for.
constexpr long ANSWER_WAIT_MS = 5000;
constexpr long REWRITE_WAIT_MS = 60000;

struct request_kind {
    uint16_t type;
    const char* name;  // "RQ_ADD"
    long client_wait_ms;
    bool changes_database;
};

extern const request_kind request_kinds[];
extern const std::size_t request_kind_count;

// The row of a type, or null for a type the agent does not serve.
const request_kind* request_kind_of(uint16_t type);
// The client's time limit for a request built in `request` (its header
// read): the row's wait, with the wait an RQ_WAIT_CHANGE asks for added;
// ANSWER_WAIT_MS for a type of no row.
long request_wait_ms(const unsigned char* request);
