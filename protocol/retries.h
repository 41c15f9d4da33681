// The tries the agent has planned (RQ_RETRIES): for each event whose failed
// run is to be tried again, when, which try and of how many, in name order,
// paged after a name (docs/protocol.md). Numbers are little-endian; the
// header is that of protocol/message.h.
#pragma once

#include <cstdint>

#include "common/timeconv.h"
#include "event/event.h"
#include "protocol/message.h"

constexpr uint16_t RP_RETRIES = 290;

struct planned_retry {
    char name[EVENT_TEXT_SIZE];
    time_value at;       // when the try starts (later, when it waits for a free slot)
    uint8_t try_number;  // 2 for the first retry
    uint8_t tries;       // of at most this many, the scheduled run counted
};

// ---- Clients ----------------------------------------------------------------------
// The tries planned for the events whose names follow `after` ("" for all).
void request_retries(unsigned char* request, const char* after);
// Fills up to `room` entries from an RP_RETRIES (the caller has checked the
// type): their count, or -1 when the reply is malformed. *more when further
// entries follow the last one given.
int read_retries_reply(const unsigned char* reply, planned_retry* entries, int room, bool* more);

// ---- Agent ------------------------------------------------------------------------
// The name of an RQ_RETRIES (pointing into it); false when it has no NUL
// within its length.
bool retries_request_after(const unsigned char* request, const char** after);
void reply_retries_start(unsigned char* reply);
// Appends one entry; false, with nothing written and the reply marked as
// having more, when it does not fit.
bool reply_retries_add(unsigned char* reply, const planned_retry* entry);
