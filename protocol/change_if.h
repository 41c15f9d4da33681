// The compare-and-change request (RQ_CHANGE_IF): a modify or delete that
// the agent makes only while its event is still what the client last saw,
// as one step, so that no change of another client made meanwhile is
// undone. What the client saw is named by a fingerprint of the event's
// packed form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "event/event.h"

// Body: u8 kind (0 modify, 1 delete), u64 fingerprint (big-endian) of the
// event as the client saw it, the event's name and its NUL, then for a
// modify the packed replacement, whose disabled flag is taken as sent.
constexpr uint8_t CHANGE_IF_MODIFY = 0;
constexpr uint8_t CHANGE_IF_DELETE = 1;

constexpr const char* TEXT_CHANGED_MEANWHILE = "The event was changed meanwhile: the change was not made.";

// FNV-1a over the event's packed form: equal records give equal prints.
uint64_t event_fingerprint(const event* ev);

// Into a MESSAGE_SIZE-byte request buffer; `replacement` null for a
// delete. Returns the length; packing raises condition 1 when the
// replacement does not fit.
int request_change_if(unsigned char* request, const char* name, uint64_t seen, const event* replacement);
// Whether a modify of `name` to `replacement` fits in one request.
bool change_if_fits(const char* name, const event* replacement);

struct change_if_request {
    uint8_t kind;
    uint64_t seen;
    const char* name;
    const unsigned char* packed;  // modify: the replacement, else null
    int16_t packed_length;
};
// Takes a request apart (its length checked against the bytes received);
// false when it is malformed.
bool parse_change_if(const unsigned char* request, change_if_request* parsed);
