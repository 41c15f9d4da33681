// The list of programs that run now (RQ_RUNNING): one entry per run, in the
// order of their history ids, paged after a given id (docs/protocol.md).
// Numbers are little-endian; the header is that of protocol/message.h.
#pragma once

#include <cstdint>

#include "common/timeconv.h"
#include "event/event.h"
#include "protocol/message.h"

constexpr uint16_t RP_RUNNING = 273;

// One running program.
struct running_entry {
    char name[EVENT_TEXT_SIZE];
    int64_t history_id;
    time_value start;
    int32_t pid;
    bool by_hand;
};

// ---- Clients ----------------------------------------------------------------------
void request_running(unsigned char* request, int64_t after);
// Fills up to `room` entries from an RP_RUNNING (the caller has checked the
// type): their count, or -1 when the reply is malformed. *more when further
// runs follow the last one given.
int read_running_reply(const unsigned char* reply, running_entry* entries, int room, bool* more);

// ---- Agent ------------------------------------------------------------------------
// The `after` of an RQ_RUNNING; false when the body is too short.
bool running_request_after(const unsigned char* request, int64_t* after);
// An RP_RUNNING with no entry yet.
void reply_running_start(unsigned char* reply);
// Appends one entry; false, with nothing written, when it does not fit (the
// caller then marks the reply with reply_running_more).
bool reply_running_add(unsigned char* reply, const running_entry* entry);
void reply_running_more(unsigned char* reply);
