// The paged requests: the names of events, and their status rows, as many as
// fill one reply, resumed after the last name given (docs/protocol.md). Each
// name of a page is written as the bytes it shares with the name before it
// and the rest, times as differences, so that a page holds many events. The
// header is that of protocol/message.h; numbers are little-endian.
#pragma once

#include <cstdint>

#include "protocol/message.h"
#include "protocol/runs.h"

// RQ_NAMES, RQ_STATUS_ROWS, RQ_GET_NOW and the streams: protocol/request_kinds.h.
constexpr uint16_t RP_NAMES = 266;
constexpr uint16_t RP_STATUS_ROWS = 267;

// Flags of RP_NAMES and RP_STATUS_ROWS: REPLY_MORE, REPLY_HISTORY_UNAVAILABLE
// (protocol/runs.h).

// Entries that can come in one reply at most (the smallest takes 2 bytes).
constexpr int NAMES_PAGE_MAX = (MESSAGE_SIZE - HEADER_SIZE - 1) / 2;
constexpr int STATUS_ROWS_PAGE_MAX = (MESSAGE_SIZE - HEADER_SIZE - 9) / 3;

// ---- Agent: replies -----------------------------------------------------------
// A page being built: the reply buffer and the name of its last entry.
struct page_builder {
    unsigned char* reply;
    char last_name[EVENT_TEXT_SIZE];
};

// An RP_NAMES with no entry yet; an RP_STATUS_ROWS with no entry, whose
// times are written as differences from `base`.
void reply_names_start(page_builder* page);
void reply_status_rows_start(page_builder* page, time_value base);
// Appends one entry; false, with nothing written, when it does not fit (the
// page is then full: the caller sets REPLY_MORE with reply_add_flags).
bool reply_names_add(page_builder* page, const char* name);
bool reply_status_rows_add(page_builder* page, const event_status* status);

// ---- Clients: reading replies ---------------------------------------------------
// Reads an RP_NAMES or RP_STATUS_ROWS (the caller has checked the type),
// trusting its length only as far as the buffer goes: hands each name to
// `put`, or fills up to `room` rows. The count of entries, or -1 when the
// reply is malformed.
int read_names_reply(const unsigned char* reply, uint8_t* flags, void (*put)(const char* name, void* context),
                     void* context);
int read_status_rows_reply(const unsigned char* reply, uint8_t* flags, event_status* rows, int room);
