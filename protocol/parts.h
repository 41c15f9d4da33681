// The long form of an exchange: a request or a reply longer than one
// 512-byte message travels as part messages (RQ_PART from a client, RP_PART
// from the agent), each carrying the next bytes of its body, and then its
// last message, whose header gives the whole's type. A client that begins
// its connection with RQ_PART reads replies in this form; no other does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/message.h"

constexpr uint16_t RQ_PART = 32;
constexpr uint16_t RP_PART = 288;
constexpr int PART_BODY_MOST = MESSAGE_SIZE - HEADER_SIZE;
constexpr const char* TEXT_REQUEST_TOO_LARGE = "Request too large.";

// The messages that carry `whole` (its header's length its size), one after
// the other: part messages of `part_type` with PART_BODY_MOST bytes of the
// body each, then the last with the whole's type and the rest. With
// `always_part` at least one part message comes first, an empty one when the
// whole fits one message (a request in the long form begins so).
std::vector<unsigned char> parts_of(const unsigned char* whole, uint16_t part_type, bool always_part);

// Adds the body of a part message (`size` bytes, length checked) to `body`;
// false when the whole would pass LONG_MESSAGE_MOST.
bool parts_add(std::vector<unsigned char>* body, const unsigned char* part, std::size_t size);
// The whole message: the last message's type, the gathered body, then the
// last message's body. Empty when it would pass LONG_MESSAGE_MOST.
std::vector<unsigned char> parts_whole(const std::vector<unsigned char>& body, const unsigned char* last,
                                       std::size_t size);

// RP_EVENT with `ev` packed at offset 4 in the long form's room, into a
// buffer of LONG_MESSAGE_MOST bytes; returns the packed size.
int reply_event_long(unsigned char* reply, const event* ev);
// The event of an RP_EVENT of `size` bytes; a new record owned by the caller.
owned<event> reply_unpack_long(const unsigned char* reply, std::size_t size);
// RQ_ADD, or RQ_MODIFY of `name`, whole, into a buffer of LONG_MESSAGE_MOST
// bytes; returns its length. Raises condition 1 when the event does not fit.
int request_add_long(unsigned char* request, const event* ev);
int request_modify_long(unsigned char* request, const char* name, const event* ev);
