// Byte layout of RQ_RETRIES (the name after which to list, and its NUL) and
// RP_RETRIES, a list reply (protocol/list_reply.h) whose entries are int64
// at, u8 try, u8 tries, the name and its NUL. Nothing is read or written
// past the length or buffer.
#include "protocol/retries.h"

#include <cstring>

#include "protocol/list_reply.h"
#include "protocol/little_endian.h"
#include "protocol/request_kinds.h"

namespace {

constexpr int ENTRY_FIXED = 8 + 1 + 1;
constexpr int NAME_MOST = EVENT_TEXT_SIZE - 1;

}  // namespace

void request_retries(unsigned char* request, const char* after) {
    const int length = int(strnlen(after, NAME_MOST));
    std::memcpy(request + HEADER_SIZE, after, std::size_t(length));
    request[HEADER_SIZE + length] = '\0';
    set_message_header(request, RQ_RETRIES, uint16_t(HEADER_SIZE + length + 1));
}

bool retries_request_after(const unsigned char* request, const char** after) {
    if (list_text_length(request, HEADER_SIZE, bounded_message_length(request), NAME_MOST) < 0) return false;
    *after = reinterpret_cast<const char*>(request + HEADER_SIZE);
    return true;
}

void reply_retries_start(unsigned char* reply) { list_reply_start(reply, RP_RETRIES); }

bool reply_retries_add(unsigned char* reply, const planned_retry* entry) {
    const bool added = list_reply_add_named(reply, ENTRY_FIXED, entry->name, [&](unsigned char* p) {
        put_little_endian(p, uint64_t(entry->at), 8);
        p[8] = entry->try_number;
        p[9] = entry->tries;
    });
    if (!added) list_reply_more(reply);
    return added;
}

int read_retries_reply(const unsigned char* reply, planned_retry* entries, int room, bool* more) {
    return list_reply_read_named(reply, ENTRY_FIXED, room, more,
                                 [&](int i, const unsigned char* p, int name_length) {
                                     planned_retry& e = entries[i];
                                     e.at = time_value(get_little_endian(p, 8));
                                     e.try_number = p[8];
                                     e.tries = p[9];
                                     std::memcpy(e.name, p + ENTRY_FIXED, std::size_t(name_length) + 1);
                                 });
}
