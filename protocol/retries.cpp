// Byte layout of RQ_RETRIES (the name after which to list, and its NUL) and
// RP_RETRIES: u8 flags (bit 1: more follow), u8 count, then each entry as
// int64 at, u8 try, u8 tries, the name and its NUL. Nothing is read or
// written past the length or buffer.
#include "protocol/retries.h"

#include <cstring>

#include "protocol/little_endian.h"
#include "protocol/request_kinds.h"

namespace {

constexpr int FLAGS_OFFSET = 4;
constexpr int COUNT_OFFSET = 5;
constexpr int ENTRIES_OFFSET = 6;
constexpr uint8_t MORE = 0x02;
constexpr int ENTRY_FIXED = 8 + 1 + 1;

// The length of the NUL-terminated name at `at`, or -1 when its NUL is not
// within `end` or it is longer than a name may be.
int name_length_at(const unsigned char* m, int at, int end) {
    if (at >= end) return -1;
    const void* nul = std::memchr(m + at, '\0', std::size_t(end - at));
    if (nul == nullptr) return -1;
    const int length = int(static_cast<const unsigned char*>(nul) - (m + at));
    return length < EVENT_TEXT_SIZE ? length : -1;
}

}  // namespace

void request_retries(unsigned char* request, const char* after) {
    const int length = int(strnlen(after, EVENT_TEXT_SIZE - 1));
    std::memcpy(request + HEADER_SIZE, after, std::size_t(length));
    request[HEADER_SIZE + length] = '\0';
    set_message_header(request, RQ_RETRIES, uint16_t(HEADER_SIZE + length + 1));
}

bool retries_request_after(const unsigned char* request, const char** after) {
    if (name_length_at(request, HEADER_SIZE, bounded_message_length(request)) < 0) return false;
    *after = reinterpret_cast<const char*>(request + HEADER_SIZE);
    return true;
}

void reply_retries_start(unsigned char* reply) {
    reply[FLAGS_OFFSET] = 0;
    reply[COUNT_OFFSET] = 0;
    set_message_header(reply, RP_RETRIES, ENTRIES_OFFSET);
}

bool reply_retries_add(unsigned char* reply, const planned_retry* entry) {
    const int at = message_length(reply);
    const int name_length = int(strnlen(entry->name, EVENT_TEXT_SIZE - 1));
    const int size = ENTRY_FIXED + name_length + 1;
    if (at + size > MESSAGE_SIZE || reply[COUNT_OFFSET] == 255) {
        reply[FLAGS_OFFSET] |= MORE;
        return false;
    }
    unsigned char* p = reply + at;
    put_little_endian(p, uint64_t(entry->at), 8);
    p[8] = entry->try_number;
    p[9] = entry->tries;
    std::memcpy(p + ENTRY_FIXED, entry->name, std::size_t(name_length));
    p[ENTRY_FIXED + name_length] = 0;
    reply[COUNT_OFFSET] = uint8_t(reply[COUNT_OFFSET] + 1);
    set_message_header(reply, RP_RETRIES, uint16_t(at + size));
    return true;
}

int read_retries_reply(const unsigned char* reply, planned_retry* entries, int room, bool* more) {
    const int end = bounded_message_length(reply);
    if (end < ENTRIES_OFFSET || reply[COUNT_OFFSET] > room) return -1;
    *more = (reply[FLAGS_OFFSET] & MORE) != 0;
    int at = ENTRIES_OFFSET;
    for (int i = 0; i < reply[COUNT_OFFSET]; ++i) {
        const int name_length = at + ENTRY_FIXED <= end ? name_length_at(reply, at + ENTRY_FIXED, end) : -1;
        if (name_length <= 0) return -1;
        planned_retry& e = entries[i];
        e.at = time_value(get_little_endian(reply + at, 8));
        e.try_number = reply[at + 8];
        e.tries = reply[at + 9];
        std::memcpy(e.name, reply + at + ENTRY_FIXED, std::size_t(name_length) + 1);
        at += ENTRY_FIXED + name_length + 1;
    }
    return reply[COUNT_OFFSET];
}
