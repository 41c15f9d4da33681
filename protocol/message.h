// The request protocol of the agent's pipe: the little-endian message header,
// the shared reply types, the agent's reply texts, and the reply and request
// builders of the first five requests. The request types are those of
// protocol/request_kinds.h; the other requests' layouts are in the headers
// beside this one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/alloc.h"
#include "event/event.h"
#include "protocol/request_kinds.h"

constexpr int MESSAGE_SIZE = 512;  // no message is longer
constexpr int HEADER_SIZE = 4;     // type and length, two unsigned 16-bit numbers
// The largest whole message of the long form (protocol/parts.h): a
// modify's name and its packed event.
constexpr int LONG_MESSAGE_MOST = HEADER_SIZE + EVENT_TEXT_SIZE + EVENT_LONG_PACKED_MOST;

constexpr uint16_t RP_OK = 256;
constexpr uint16_t RP_ERROR = 257;
constexpr uint16_t RP_EVENT = 258;

// The next occurrences of an event by the agent's clock (protocol/next.h).
constexpr uint16_t RP_TIMES = 265;

constexpr const char* TEXT_LENGTH_MISMATCH = "Request length mismatch.";
constexpr const char* TEXT_INVALID_REQUEST = "Invalid request.";
constexpr const char* TEXT_EVENT_EXISTS = "Event already exists.";
constexpr const char* TEXT_NO_SUCH_EVENT = "No such event.";
constexpr const char* TEXT_EVENT_NOT_FOUND = "Event not found.";
constexpr const char* TEXT_DUPLICATE_NAME = "Duplicate event name.";
constexpr const char* TEXT_EVENT_TOO_LARGE = "Event too large for a reply.";

// The header, low byte first.
uint16_t message_type(const unsigned char* m);
uint16_t message_length(const unsigned char* m);
// The length, trusted only as far as a MESSAGE_SIZE-byte buffer goes.
int bounded_message_length(const unsigned char* m);
void set_message_header(unsigned char* m, uint16_t type, uint16_t length);

// Reply builders of the agent, each into a MESSAGE_SIZE-byte reply buffer.
// RP_OK, length 4; nothing else is written.
void reply_ok(unsigned char* reply);
// RP_ERROR: code at offset 4, the text and its NUL at offset 6, one pad byte;
// length 8 + text length. A text too long for the message is cut.
void reply_error(unsigned char* reply, int16_t code, const char* text);
// RP_EVENT with `ev` packed at offset 4 (room 508); returns the packed size.
// Raises condition 1 when the event does not fit.
int reply_event(unsigned char* reply, const event* ev);

// Reading a reply (client side). The code and text of an RP_ERROR; the text
// is "" when its NUL is missing from the message buffer.
int16_t reply_code(const unsigned char* reply);
const char* reply_text(const unsigned char* reply);
// The event of an RP_EVENT, unpacked from offset 4 for length - 4 bytes (the
// length bounded by the message buffer); a new record owned by the caller.
owned<event> reply_unpack(const unsigned char* reply);

// The packed bytes `ev` may take: one message's room (508) for an event
// without a long text, EVENT_LONG_PACKED_MOST for one with. The agent takes
// and keeps no larger event, and its database reader makes none.
int event_packed_room(const event* ev);
// Whether `ev` goes as one RP_EVENT: no long text and room enough.
bool event_fits_message(const event* ev);

// Request builders of the clients, each into a MESSAGE_SIZE-byte request
// buffer; each returns the request's length. Names longer than 99 characters
// (longer than any event name can be) are cut to 99. Packing raises condition
// 1 when the event does not fit.
int request_add(unsigned char* request, const event* ev);
int request_modify(unsigned char* request, const char* name, const event* ev);
// Whether `ev` fits in an add request (`name` null) or in a modify request
// for `name`, so that a client can refuse it before the packer would raise;
// an event with a long text in those of the long form.
bool request_fits(const char* name, const event* ev);
// RQ_DEL, RQ_GET or RQ_GETNEXT: the name, its NUL and one pad byte.
int request_named(unsigned char* request, uint16_t type, const char* name);

// Taking a request apart (agent side), after its length has been checked
// against the bytes received. The name at offset 4 of RQ_MODIFY, RQ_DEL,
// RQ_GET and RQ_GETNEXT, or null when its NUL is not inside the request.
const char* request_name(const unsigned char* request);
// The packed event of RQ_ADD (at offset 4) or RQ_MODIFY (just after the
// name's NUL) and its byte count in *length; null when the request holds none.
// Nothing past the `size` bytes of the request's buffer is read (a request in
// the long form has a larger one).
const unsigned char* request_packed(const unsigned char* request, int16_t* length,
                                    std::size_t size = MESSAGE_SIZE);
