// Byte layout of RP_WAITING: u8 flags (bit 1: more follow), u8 count, then
// each entry as int64 since, the name and its NUL, the reason and its NUL.
// Nothing is read or written past the length or the buffer.
#include "protocol/waiting.h"

#include <algorithm>
#include <cstring>

#include "protocol/little_endian.h"

namespace {

constexpr int FLAGS_OFFSET = 4;
constexpr int COUNT_OFFSET = 5;
constexpr int ENTRIES_OFFSET = 6;
constexpr uint8_t MORE = 0x02;

// A NUL-ended text of 1 to `most` bytes at *at, before `end`.
bool read_text(const unsigned char* reply, int* at, int end, int most, std::string* text) {
    const auto* start = reinterpret_cast<const char*>(reply + *at);
    const int room = std::min(end - *at, most + 1);
    if (room <= 0) return false;
    const int length = int(strnlen(start, std::size_t(room)));
    if (length == room || length == 0) return false;
    text->assign(start, std::size_t(length));
    *at += length + 1;
    return true;
}

}  // namespace

void request_waiting(unsigned char* request, uint16_t skip) {
    put_little_endian(request + HEADER_SIZE, skip, 2);
    set_message_header(request, RQ_WAITING, HEADER_SIZE + 2);
}

bool waiting_request_skip(const unsigned char* request, uint16_t* skip) {
    if (bounded_message_length(request) < HEADER_SIZE + 2) return false;
    *skip = uint16_t(get_little_endian(request + HEADER_SIZE, 2));
    return true;
}

void reply_waiting_start(unsigned char* reply) {
    reply[FLAGS_OFFSET] = 0;
    reply[COUNT_OFFSET] = 0;
    set_message_header(reply, RP_WAITING, ENTRIES_OFFSET);
}

bool reply_waiting_add(unsigned char* reply, const char* name, time_value since, const char* reason) {
    const int at = message_length(reply);
    const int name_length = int(strnlen(name, EVENT_TEXT_SIZE - 1));
    const int reason_length = int(strnlen(reason, WAIT_REASON_MOST));
    const int size = 8 + name_length + 1 + reason_length + 1;
    if (at + size > MESSAGE_SIZE || reply[COUNT_OFFSET] == 255 || name_length == 0 || reason_length == 0) {
        reply[FLAGS_OFFSET] |= MORE;
        return false;
    }
    unsigned char* p = reply + at;
    put_little_endian(p, uint64_t(since), 8);
    std::memcpy(p + 8, name, std::size_t(name_length));
    p[8 + name_length] = 0;
    std::memcpy(p + 9 + name_length, reason, std::size_t(reason_length));
    p[9 + name_length + reason_length] = 0;
    reply[COUNT_OFFSET] = uint8_t(reply[COUNT_OFFSET] + 1);
    set_message_header(reply, RP_WAITING, uint16_t(at + size));
    return true;
}

int read_waiting_reply(const unsigned char* reply, std::vector<waiting_entry>* entries, bool* more) {
    const int end = bounded_message_length(reply);
    if (end < ENTRIES_OFFSET) return -1;
    *more = (reply[FLAGS_OFFSET] & MORE) != 0;
    const int count = reply[COUNT_OFFSET];
    int at = ENTRIES_OFFSET;
    for (int i = 0; i < count; ++i) {
        waiting_entry entry;
        if (at + 8 > end) return -1;
        entry.since = time_value(get_little_endian(reply + at, 8));
        at += 8;
        if (!read_text(reply, &at, end, EVENT_TEXT_SIZE - 1, &entry.name) ||
            !read_text(reply, &at, end, WAIT_REASON_MOST, &entry.reason))
            return -1;
        entries->push_back(entry);
    }
    return count;
}
