// Byte layout of RP_RUNNING: u8 flags (bit 1: more follow), u8 count, then
// each entry as int64 id, int64 start, int32 pid, u8 flags (bit 0: by hand),
// the name and its NUL. Nothing is read or written past the length or buffer.
#include "protocol/running.h"

#include <algorithm>
#include <cstring>

#include "protocol/little_endian.h"

namespace {

constexpr int FLAGS_OFFSET = 4;
constexpr int COUNT_OFFSET = 5;
constexpr int ENTRIES_OFFSET = 6;
constexpr uint8_t MORE = 0x02;
constexpr uint8_t BY_HAND = 0x01;
constexpr int ENTRY_FIXED = 8 + 8 + 4 + 1;

}  // namespace

void request_running(unsigned char* request, int64_t after) {
    put_little_endian(request + HEADER_SIZE, uint64_t(after), 8);
    set_message_header(request, RQ_RUNNING, HEADER_SIZE + 8);
}

bool running_request_after(const unsigned char* request, int64_t* after) {
    if (bounded_message_length(request) < HEADER_SIZE + 8) return false;
    *after = int64_t(get_little_endian(request + HEADER_SIZE, 8));
    return true;
}

void reply_running_start(unsigned char* reply) {
    reply[FLAGS_OFFSET] = 0;
    reply[COUNT_OFFSET] = 0;
    set_message_header(reply, RP_RUNNING, ENTRIES_OFFSET);
}

bool reply_running_add(unsigned char* reply, const running_entry* entry) {
    const int at = message_length(reply);
    const int name_length = int(strnlen(entry->name, EVENT_TEXT_SIZE - 1));
    const int size = ENTRY_FIXED + name_length + 1;
    if (at + size > MESSAGE_SIZE || reply[COUNT_OFFSET] == 255) return false;
    unsigned char* p = reply + at;
    put_little_endian(p, uint64_t(entry->history_id), 8);
    put_little_endian(p + 8, uint64_t(entry->start), 8);
    put_little_endian(p + 16, uint32_t(entry->pid), 4);
    p[20] = entry->by_hand ? BY_HAND : 0;
    std::memcpy(p + ENTRY_FIXED, entry->name, name_length);
    p[ENTRY_FIXED + name_length] = 0;
    reply[COUNT_OFFSET] = uint8_t(reply[COUNT_OFFSET] + 1);
    set_message_header(reply, RP_RUNNING, uint16_t(at + size));
    return true;
}

void reply_running_more(unsigned char* reply) { reply[FLAGS_OFFSET] |= MORE; }

int read_running_reply(const unsigned char* reply, running_entry* entries, int room, bool* more) {
    const int end = bounded_message_length(reply);
    if (end < ENTRIES_OFFSET) return -1;
    *more = (reply[FLAGS_OFFSET] & MORE) != 0;
    const int count = reply[COUNT_OFFSET];
    if (count > room) return -1;
    int at = ENTRIES_OFFSET;
    for (int i = 0; i < count; ++i) {
        if (at + ENTRY_FIXED + 1 > end) return -1;
        const unsigned char* p = reply + at;
        const auto* name = reinterpret_cast<const char*>(p + ENTRY_FIXED);
        const int limit = std::min(end - at - ENTRY_FIXED, EVENT_TEXT_SIZE);
        const int name_length = int(strnlen(name, std::size_t(limit)));
        if (name_length == limit || name_length == 0) return -1;
        running_entry& e = entries[i];
        e.history_id = int64_t(get_little_endian(p, 8));
        e.start = time_value(get_little_endian(p + 8, 8));
        e.pid = int32_t(uint32_t(get_little_endian(p + 16, 4)));
        e.by_hand = (p[20] & BY_HAND) != 0;
        std::memcpy(e.name, name, name_length + 1);
        at += ENTRY_FIXED + name_length + 1;
    }
    return count;
}
