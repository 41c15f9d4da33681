// Byte layouts of the pipe's messages: the little-endian header, the agent's
// replies, the clients' requests, and taking both apart without overrunning.
#include "protocol/message.h"

#include <algorithm>
#include <cstring>

#include "event/pack.h"
#include "protocol/little_endian.h"

namespace {

constexpr int NAME_OFFSET = 4;                   // name of RQ_MODIFY, RQ_DEL, RQ_GET, RQ_GETNEXT
constexpr int CODE_OFFSET = 4;                   // code of RP_ERROR
constexpr int TEXT_OFFSET = 6;                   // text of RP_ERROR
constexpr int PACKED_OFFSET = 4;                 // packed event of RQ_ADD and RP_EVENT
constexpr int NAME_LIMIT = EVENT_TEXT_SIZE - 1;  // no event name is longer
// The longest error text that fits with its NUL and pad byte.
constexpr int TEXT_LIMIT = MESSAGE_SIZE - TEXT_OFFSET - 2;

// Copies at most `limit` characters of text and a NUL; returns the count copied.
int put_text(unsigned char* at, const char* text, int limit) {
    int length = static_cast<int>(strnlen(text, limit));
    std::memcpy(at, text, length);
    at[length] = '\0';
    return length;
}

// Bytes of the NUL-terminated string at `offset` with its NUL, or -1 when no
// NUL lies before `end`.
int string_size(const unsigned char* m, int offset, int end) {
    if (end <= offset) return -1;
    const void* nul = std::memchr(m + offset, '\0', end - offset);
    return nul == nullptr ? -1 : static_cast<int>(static_cast<const unsigned char*>(nul) - m) - offset + 1;
}

// Packs `ev` at `offset` with the rest of the message as room and adds the
// packed size to the length; returns the packed size.
int append_packed(unsigned char* m, int offset, const event* ev) {
    int size = pack(ev, m + offset, static_cast<int16_t>(MESSAGE_SIZE - offset));
    set_message_header(m, message_type(m), static_cast<uint16_t>(offset + size));
    return size;
}

}  // namespace

uint16_t message_type(const unsigned char* m) { return uint16_t(get_little_endian(m, 2)); }

uint16_t message_length(const unsigned char* m) { return uint16_t(get_little_endian(m + 2, 2)); }

int bounded_message_length(const unsigned char* m) {
    const int length = message_length(m);
    return length > MESSAGE_SIZE ? MESSAGE_SIZE : length;
}

void set_message_header(unsigned char* m, uint16_t type, uint16_t length) {
    put_little_endian(m, type, 2);
    put_little_endian(m + 2, length, 2);
}

void reply_ok(unsigned char* reply) { set_message_header(reply, RP_OK, HEADER_SIZE); }

void reply_error(unsigned char* reply, int16_t code, const char* text) {
    int length = put_text(reply + TEXT_OFFSET, text, TEXT_LIMIT);
    reply[TEXT_OFFSET + length + 1] = 0;  // the pad byte: sent, never read
    put_little_endian(reply + CODE_OFFSET, static_cast<uint16_t>(code), 2);
    set_message_header(reply, RP_ERROR, static_cast<uint16_t>(8 + length));
}

int reply_event(unsigned char* reply, const event* ev) {
    set_message_header(reply, RP_EVENT, HEADER_SIZE);
    return append_packed(reply, PACKED_OFFSET, ev);
}

int16_t reply_code(const unsigned char* reply) {
    return static_cast<int16_t>(get_little_endian(reply + CODE_OFFSET, 2));
}

const char* reply_text(const unsigned char* reply) {
    if (string_size(reply, TEXT_OFFSET, MESSAGE_SIZE) < 0) return "";
    return reinterpret_cast<const char*>(reply + TEXT_OFFSET);
}

owned<event> reply_unpack(const unsigned char* reply) {
    int length = bounded_message_length(reply) - PACKED_OFFSET;
    return unpack(reply + PACKED_OFFSET, static_cast<int16_t>(length < 0 ? 0 : length));
}

int event_packed_room(const event* ev) {
    return event_has_long_text(ev) ? EVENT_LONG_PACKED_MOST : MESSAGE_SIZE - PACKED_OFFSET;
}

bool event_fits_message(const event* ev) {
    return !event_has_long_text(ev) && packed_size(ev) <= MESSAGE_SIZE - PACKED_OFFSET;
}

int request_add(unsigned char* request, const event* ev) {
    set_message_header(request, RQ_ADD, HEADER_SIZE);
    append_packed(request, PACKED_OFFSET, ev);
    return message_length(request);
}

int request_modify(unsigned char* request, const char* name, const event* ev) {
    int length = put_text(request + NAME_OFFSET, name, NAME_LIMIT);
    set_message_header(request, RQ_MODIFY, static_cast<uint16_t>(NAME_OFFSET + length + 1));
    append_packed(request, NAME_OFFSET + length + 1, ev);
    return message_length(request);
}

bool request_fits(const char* name, const event* ev) {
    if (event_has_long_text(ev)) return packed_size(ev) <= EVENT_LONG_PACKED_MOST;
    const int offset = name == nullptr ? PACKED_OFFSET : NAME_OFFSET + int(strnlen(name, NAME_LIMIT)) + 1;
    return offset + packed_size(ev) <= MESSAGE_SIZE;
}

int request_named(unsigned char* request, uint16_t type, const char* name) {
    int length = put_text(request + NAME_OFFSET, name, NAME_LIMIT);
    request[NAME_OFFSET + length + 1] = 0;  // the pad byte: sent, never read
    set_message_header(request, type, static_cast<uint16_t>(6 + length));
    return 6 + length;
}

const char* request_name(const unsigned char* request) {
    if (string_size(request, NAME_OFFSET, bounded_message_length(request)) < 0) return nullptr;
    return reinterpret_cast<const char*>(request + NAME_OFFSET);
}

const unsigned char* request_packed(const unsigned char* request, int16_t* length, std::size_t size) {
    const int end =
        int(std::min<std::size_t>({message_length(request), size, std::size_t(LONG_MESSAGE_MOST)}));
    int offset = PACKED_OFFSET;
    if (message_type(request) == RQ_MODIFY) {
        int name_size = string_size(request, NAME_OFFSET, end);
        if (name_size < 0) return nullptr;
        offset = NAME_OFFSET + name_size;
    } else if (message_type(request) != RQ_ADD) {
        return nullptr;
    }
    *length = static_cast<int16_t>(end > offset ? end - offset : 0);
    return request + offset;
}
