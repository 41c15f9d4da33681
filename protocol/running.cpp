// Byte layout of RP_RUNNING, a list reply (protocol/list_reply.h) whose
// entries are int64 id, int64 start, int32 pid, u8 flags (bit 0: by hand),
// the name and its NUL. Nothing is read or written past the length or buffer.
#include "protocol/running.h"

#include <cstring>

#include "protocol/list_reply.h"
#include "protocol/little_endian.h"

namespace {

constexpr uint8_t BY_HAND = 0x01;
// Bytes ahead of the name: 8 + 8 + 4 + 1 = 21, so the name starts at p + 21. The writer and the
// reader below use the same offsets 0, 8, 16 and 20; a field added to one must be added to the
// other and to this sum.
constexpr int ENTRY_FIXED = 8 + 8 + 4 + 1;

}  // namespace

void request_running(unsigned char* request, int64_t after) {
    put_little_endian(request + HEADER_SIZE, uint64_t(after), 8);
    set_message_header(request, RQ_RUNNING, HEADER_SIZE + 8);
}

bool running_request_after(const unsigned char* request, int64_t* after) {
    // Checked before the body is read, so a short request leaves *after untouched.
    if (bounded_message_length(request) < HEADER_SIZE + 8) return false;
    *after = int64_t(get_little_endian(request + HEADER_SIZE, 8));
    return true;
}

void reply_running_start(unsigned char* reply) { list_reply_start(reply, RP_RUNNING); }

bool reply_running_add(unsigned char* reply, const running_entry* entry) {
    // The lambda fills only offsets 0 to 20; the name is handed to the list helper.
    return list_reply_add_named(reply, ENTRY_FIXED, entry->name, [&](unsigned char* p) {
        put_little_endian(p, uint64_t(entry->history_id), 8);
        put_little_endian(p + 8, uint64_t(entry->start), 8);
        put_little_endian(p + 16, uint32_t(entry->pid), 4);
        p[20] = entry->by_hand ? BY_HAND : 0;
    });
}

void reply_running_more(unsigned char* reply) { list_reply_more(reply); }

int read_running_reply(const unsigned char* reply, running_entry* entries, int room, bool* more) {
    return list_reply_read_named(reply, ENTRY_FIXED, room, more,
                                 [&](int i, const unsigned char* p, int name_length) {
                                     running_entry& e = entries[i];
                                     e.history_id = int64_t(get_little_endian(p, 8));
                                     e.start = time_value(get_little_endian(p + 8, 8));
                                     // Through uint32_t first, so the sign survives: -1 travels as
                                     // 0xFFFFFFFF and comes back as -1.
                                     e.pid = int32_t(uint32_t(get_little_endian(p + 16, 4)));
                                     // Only bit 0 is tested, so other bits in the byte do not
                                     // disturb the result.
                                     e.by_hand = (p[20] & BY_HAND) != 0;
                                     // name_length leaves out the NUL, hence the + 1. The entry is
                                     // not cleared beforehand: bytes of e.name after the NUL keep
                                     // what the caller's array held.
                                     std::memcpy(e.name, p + ENTRY_FIXED, std::size_t(name_length) + 1);
                                 });
}
