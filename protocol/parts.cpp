// Cutting a long message into part messages and joining them again, and the
// long form's RP_EVENT, RQ_ADD and RQ_MODIFY.
#include "protocol/parts.h"

#include <algorithm>
#include <cstring>

#include "event/pack.h"

namespace {

// The offset is taken before the resize and turned into a pointer only after it, because growing
// the vector may move its storage. For the same reason `body` must not point into `out`. It may be
// null when `size` is 0, since the copy is then skipped.
void append_message(std::vector<unsigned char>* out, uint16_t type, const unsigned char* body,
                    std::size_t size) {
    const std::size_t at = out->size();
    out->resize(at + HEADER_SIZE + size);
    set_message_header(out->data() + at, type, uint16_t(HEADER_SIZE + size));
    if (size > 0) std::memcpy(out->data() + at + HEADER_SIZE, body, size);
}

// Packs `ev` at `offset` of a LONG_MESSAGE_MOST-byte message and sets its length.
int append_packed_long(unsigned char* m, int offset, const event* ev) {
    // The packer gets only the room left after `offset`, so a longer name in front of the event
    // leaves less for it.
    const int size =
        pack(ev, m + offset, int16_t(std::min(LONG_MESSAGE_MOST - offset, EVENT_LONG_PACKED_MOST)));
    // The type is read back from the header, so callers must have written one before this runs;
    // only the length changes here.
    set_message_header(m, message_type(m), uint16_t(offset + size));
    return size;
}

}  // namespace

std::vector<unsigned char> parts_of(const unsigned char* whole, uint16_t part_type, bool always_part) {
    // A header length below HEADER_SIZE counts as an empty body; otherwise the unsigned
    // subtraction below would wrap to a huge size.
    const std::size_t length = std::max<std::size_t>(message_length(whole), HEADER_SIZE);
    const unsigned char* body = whole + HEADER_SIZE;
    std::size_t left = length - HEADER_SIZE;
    std::vector<unsigned char> out;
    // A body this short never enters the loop, so the leading part message has to be added here,
    // empty.
    if (always_part && left <= std::size_t(PART_BODY_MOST)) append_message(&out, part_type, nullptr, 0);
    // The comparison is strict, so a body of exactly 508 bytes goes in the last message alone. A
    // body of 1200 bytes gives parts of 508 and 508, then a last message with 184.
    while (left > std::size_t(PART_BODY_MOST)) {
        append_message(&out, part_type, body, PART_BODY_MOST);
        body += PART_BODY_MOST;
        left -= PART_BODY_MOST;
    }
    append_message(&out, message_type(whole), body, left);
    return out;
}

bool parts_add(std::vector<unsigned char>* body, const unsigned char* part, std::size_t size) {
    if (size < std::size_t(HEADER_SIZE)) return true;
    // `size` still counts the part's own header, which stands in for the single header of the
    // joined message.
    if (body->size() + size > std::size_t(LONG_MESSAGE_MOST)) return false;
    body->insert(body->end(), part + HEADER_SIZE, part + size);
    return true;
}

std::vector<unsigned char> parts_whole(const std::vector<unsigned char>& body, const unsigned char* last,
                                       std::size_t size) {
    const std::size_t last_body = size > std::size_t(HEADER_SIZE) ? size - HEADER_SIZE : 0;
    // Checked before anything is copied; the empty vector is the caller's sign of failure.
    if (HEADER_SIZE + body.size() + last_body > std::size_t(LONG_MESSAGE_MOST)) return {};
    std::vector<unsigned char> whole(HEADER_SIZE);
    whole.insert(whole.end(), body.begin(), body.end());
    if (last_body > 0) whole.insert(whole.end(), last + HEADER_SIZE, last + size);
    set_message_header(whole.data(), message_type(last), uint16_t(whole.size()));
    return whole;
}

int reply_event_long(unsigned char* reply, const event* ev) {
    set_message_header(reply, RP_EVENT, HEADER_SIZE);
    return append_packed_long(reply, HEADER_SIZE, ev);
}

owned<event> reply_unpack_long(const unsigned char* reply, std::size_t size) {
    // The header's length is believed only up to the bytes at hand.
    const std::size_t length = std::min<std::size_t>(message_length(reply), size);
    const std::size_t packed = length > std::size_t(HEADER_SIZE) ? length - HEADER_SIZE : 0;
    // Clamped before narrowing, as a larger value could turn negative in an int16_t.
    return unpack(reply + HEADER_SIZE, int16_t(std::min<std::size_t>(packed, INT16_MAX)));
}

int request_add_long(unsigned char* request, const event* ev) {
    set_message_header(request, RQ_ADD, HEADER_SIZE);
    append_packed_long(request, HEADER_SIZE, ev);
    return message_length(request);
}

int request_modify_long(unsigned char* request, const char* name, const event* ev) {
    // A longer name is cut at EVENT_NAME_MOST, and the event follows its NUL directly: with "ab"
    // the NUL is at offset 6 and the event starts at 7.
    const int length = int(strnlen(name, EVENT_NAME_MOST));
    std::memcpy(request + HEADER_SIZE, name, std::size_t(length));
    request[HEADER_SIZE + length] = '\0';
    // This sets the type that the packing step keeps; the length is replaced once the event is in.
    set_message_header(request, RQ_MODIFY, uint16_t(HEADER_SIZE + length + 1));
    append_packed_long(request, HEADER_SIZE + length + 1, ev);
    return message_length(request);
}
