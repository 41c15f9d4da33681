// Byte layout of RP_WAITING, a list reply (protocol/list_reply.h) whose
// entries are int64 since, the name and its NUL, the reason and its NUL.
// Nothing is read or written past the length or the buffer.
#include "protocol/waiting.h"

#include <cstring>

#include "protocol/list_reply.h"
#include "protocol/little_endian.h"

namespace {

// A NUL-ended text of 1 to `most` bytes at *at, before `end`.
bool read_text(const unsigned char* reply, int* at, int end, int most, std::string* text) {
    const int length = list_text_length(reply, *at, end, most);
    // An empty text is refused as well as a bad one; *at and *text then stay as they were.
    if (length <= 0) return false;
    text->assign(reinterpret_cast<const char*>(reply + *at), std::size_t(length));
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

void reply_waiting_start(unsigned char* reply) { list_reply_start(reply, RP_WAITING); }

bool reply_waiting_add(unsigned char* reply, const char* name, time_value since, const char* reason) {
    const int name_length = int(strnlen(name, EVENT_TEXT_SIZE - 1));
    const int reason_length = int(strnlen(reason, WAIT_REASON_MOST));
    // since, name, NUL, reason, NUL: a name of 3 bytes and a reason of 10 take 8 + 3 + 1 + 10 + 1
    // = 23.
    const int size = 8 + name_length + 1 + reason_length + 1;
    // An entry with an empty name or reason is not written, since read_text would make the client
    // reject the whole reply for it.
    unsigned char* p = name_length == 0 || reason_length == 0 ? nullptr : list_reply_room(reply, size);
    if (p == nullptr) {
        list_reply_more(reply);
        return false;
    }
    put_little_endian(p, uint64_t(since), 8);
    std::memcpy(p + 8, name, std::size_t(name_length));
    p[8 + name_length] = 0;
    // 9 is the 8 bytes of `since` plus the name's NUL.
    std::memcpy(p + 9 + name_length, reason, std::size_t(reason_length));
    p[9 + name_length + reason_length] = 0;
    // Called only after the entry is complete, with the same size that was asked for above.
    list_reply_added(reply, size);
    return true;
}

int read_waiting_reply(const unsigned char* reply, std::vector<waiting_entry>* entries, bool* more) {
    const int end = bounded_message_length(reply);
    uint8_t flags;
    const int count = list_reply_count(reply, &flags);
    if (count < 0) return -1;
    *more = (flags & LIST_MORE) != 0;
    int at = LIST_ENTRIES_OFFSET;
    for (int i = 0; i < count; ++i) {
        waiting_entry entry;
        // The texts check their own bounds in read_text; the fixed number has to be checked here
        // before it is read.
        if (at + 8 > end) return -1;
        entry.since = time_value(get_little_endian(reply + at, 8));
        at += 8;
        // The order matters: each call moves `at` past its text and NUL, so the reason is looked
        // for right after the name.
        if (!read_text(reply, &at, end, EVENT_TEXT_SIZE - 1, &entry.name) ||
            !read_text(reply, &at, end, WAIT_REASON_MOST, &entry.reason))
            return -1;
        // Appended only once the whole entry has been read. If a later one is malformed, those
        // already appended stay in *entries although -1 is returned.
        entries->push_back(entry);
    }
    // Counts this reply's entries only, not those *entries held before, so a caller can gather
    // several pages in one vector.
    return count;
}
