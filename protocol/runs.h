// The requests beside the first five: status, history, output, run now,
// enable and disable. Their byte layouts (docs/protocol.md), the agent's
// reply builders and the clients' request builders and reply readers. The
// header is that of protocol/message.h; numbers in the bodies are little-endian
// like the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "event/event.h"
#include "event/run_record.h"
#include "protocol/message.h"

constexpr uint16_t RP_STATUS = 259;
constexpr uint16_t RP_HISTORY = 260;
constexpr uint16_t RP_OUTPUT = 261;

// The name of the second socket of older versions, on which their clients
// asked some requests: now a link to the agent's one socket.
constexpr const char* OLD_SECOND_PIPE_NAME = "\\PIPE\\SKEDO.NOW";

constexpr const char* TEXT_NO_SUCH_RUN = "No such run.";
constexpr const char* TEXT_OUTPUT_GONE = "Output no longer in the log.";
constexpr const char* TEXT_HISTORY_UNAVAILABLE = "Run history unavailable.";
constexpr const char* TEXT_EVENT_DISABLED = "Event is disabled.";
constexpr const char* TEXT_NOT_RUNNING = "Event is not running.";
constexpr const char* TEXT_ALREADY_RUNNING = "Event is already running.";

// RQ_STATUS scopes.
constexpr uint8_t STATUS_ONE = 0;    // the named event
constexpr uint8_t STATUS_AFTER = 1;  // the events whose names follow the name, in name order

// Flags of RP_STATUS and RP_HISTORY.
constexpr uint8_t REPLY_HISTORY_UNAVAILABLE = 0x01;  // last runs and runs are not known
constexpr uint8_t REPLY_MORE = 0x02;                 // the page is full: ask again after its last entry

constexpr int RUN_RECORD_SIZE = 38;     // one run on the wire
constexpr int RETRY_FIELDS_SIZE = 2;    // try, tries: after a retry's record in RP_HISTORY
constexpr int HISTORY_PAGE_MAX = 13;    // runs that fit one RP_HISTORY
constexpr int OUTPUT_HEADER_SIZE = 13;  // total, flags
constexpr int OUTPUT_CHUNK_MAX = MESSAGE_SIZE - OUTPUT_HEADER_SIZE;

// ---- Clients: requests ------------------------------------------------------
// Each builds into a MESSAGE_SIZE-byte buffer and returns the length. Names
// longer than 99 characters are cut to 99.
int request_status(unsigned char* request, uint8_t scope, const char* name);
// Up to `count` runs of the event, newest first, of those with an id below
// `before` (0: from the newest).
int request_history(unsigned char* request, const char* name, int64_t before, uint16_t count);
// The output of run `run` of the event from byte `offset` on.
int request_output(unsigned char* request, const char* name, int64_t run, int64_t offset);

// ---- Agent: taking requests apart ------------------------------------------------
// Each returns false when the request's fields or its name's NUL do not lie
// inside its length; *name then points into the request.
bool parse_status_request(const unsigned char* request, uint8_t* scope, const char** name);
bool parse_history_request(const unsigned char* request, const char** name, int64_t* before, uint16_t* count);
bool parse_output_request(const unsigned char* request, const char** name, int64_t* run, int64_t* offset);

// ---- Agent: replies ------------------------------------------------------------
// An RP_STATUS or RP_HISTORY with no entries yet and the given flags.
void reply_status_start(unsigned char* reply, uint8_t flags);
void reply_history_start(unsigned char* reply, uint8_t flags);
// Appends one entry; false, with nothing written, when it does not fit.
bool reply_status_add(unsigned char* reply, const event_status* status);
bool reply_history_add(unsigned char* reply, const run_record* run);
// Ors flags into an RP_STATUS or RP_HISTORY.
void reply_add_flags(unsigned char* reply, uint8_t flags);
// RP_OUTPUT: the run's output size so far, whether it may still grow, and up
// to OUTPUT_CHUNK_MAX bytes of it.
void reply_output(unsigned char* reply, int64_t total, bool running, const void* data, std::size_t size);

// ---- Clients: reading replies -----------------------------------------------------
// Each reads a reply of its type (the caller has checked the type) whose length
// is trusted only as far as the buffer goes. The count of entries read (at
// most `room`), or -1 when the reply is malformed.
int read_status_reply(const unsigned char* reply, uint8_t* flags, event_status* entries, int room);
int read_history_reply(const unsigned char* reply, uint8_t* flags, run_record* runs, int room);
// The bytes of the chunk (pointing into the reply), or -1 when malformed.
int read_output_reply(const unsigned char* reply, int64_t* total, bool* running, const unsigned char** data);
