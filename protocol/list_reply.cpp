// The frame of a list reply: flags and count after the header, entries after them.
#include "protocol/list_reply.h"

#include <cstring>

namespace {

constexpr int FLAGS_OFFSET = HEADER_SIZE;
constexpr int COUNT_OFFSET = HEADER_SIZE + 1;

}  // namespace

// Has to run before the other builders, which take the write position from the header's length and
// count up from the byte zeroed here.
void list_reply_start(unsigned char* reply, uint16_t type, uint8_t flags) {
    reply[FLAGS_OFFSET] = flags;
    reply[COUNT_OFFSET] = 0;
    set_message_header(reply, type, LIST_ENTRIES_OFFSET);
}

unsigned char* list_reply_room(unsigned char* reply, int size) {
    const int at = message_length(reply);
    // The count is one byte: a 256th entry would wrap it to 0.
    if (at + size > MESSAGE_SIZE || reply[COUNT_OFFSET] == 255) return nullptr;
    return reply + at;
}

// Moves the end of the reply past the entry, so `size` must be the one given to list_reply_room.
void list_reply_added(unsigned char* reply, int size) {
    reply[COUNT_OFFSET] = uint8_t(reply[COUNT_OFFSET] + 1);
    set_message_header(reply, message_type(reply), uint16_t(message_length(reply) + size));
}

void list_reply_add_flags(unsigned char* reply, uint8_t flags) { reply[FLAGS_OFFSET] |= flags; }

void list_reply_more(unsigned char* reply) { list_reply_add_flags(reply, LIST_MORE); }

int list_reply_count(const unsigned char* reply, uint8_t* flags) {
    // A reply of 5 bytes has flags but no count: it gives -1 and leaves *flags unset.
    if (bounded_message_length(reply) < LIST_ENTRIES_OFFSET) return -1;
    *flags = reply[FLAGS_OFFSET];
    return reply[COUNT_OFFSET];
}

int list_text_length(const unsigned char* m, int at, int end, int most) {
    if (at >= end) return -1;
    const void* nul = std::memchr(m + at, '\0', std::size_t(end - at));
    if (nul == nullptr) return -1;
    const int length = int(static_cast<const unsigned char*>(nul) - (m + at));
    // An empty text gives 0, not -1; list_reply_read_named refuses both.
    return length <= most ? length : -1;
}
