// The frame of the replies that list entries a page at a time (RP_RUNNING,
// RP_RETRIES, RP_WAITING, RP_STATUS, RP_HISTORY): after the header, u8
// flags (bit 1: more follow), u8 count, then the entries, each the caller's
// own layout. Nothing is read or written past the length or the buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "protocol/message.h"

constexpr int LIST_ENTRIES_OFFSET = HEADER_SIZE + 2;
constexpr uint8_t LIST_MORE = 0x02;

// A list reply of `type` with no entry yet.
void list_reply_start(unsigned char* reply, uint16_t type, uint8_t flags = 0);
// Where an entry of `size` bytes goes at the end of the reply, or null when
// it does not fit or the reply holds 255 entries already.
unsigned char* list_reply_room(unsigned char* reply, int size);
// Counts the entry of `size` bytes just written at list_reply_room.
void list_reply_added(unsigned char* reply, int size);
// Ors `flags` into the reply's; list_reply_more marks it as followed by more entries.
void list_reply_add_flags(unsigned char* reply, uint8_t flags);
void list_reply_more(unsigned char* reply);

// The count of a list reply and its flags; -1 when it is too short to hold them.
int list_reply_count(const unsigned char* reply, uint8_t* flags);
// The length of the text at `at` when its NUL lies before `end` and it has at
// most `most` bytes; else -1.
int list_text_length(const unsigned char* m, int at, int end, int most);

// Appends an entry of `fixed` bytes, which `write(entry)` fills, then `name`
// (cut to EVENT_TEXT_SIZE - 1 bytes) and its NUL; false, with nothing
// written, when it does not fit.
template <typename Write>
bool list_reply_add_named(unsigned char* reply, int fixed, const char* name, Write write) {
    const int name_length = int(strnlen(name, EVENT_TEXT_SIZE - 1));
    const int size = fixed + name_length + 1;
    unsigned char* entry = list_reply_room(reply, size);
    if (entry == nullptr) return false;
    write(entry);
    std::memcpy(entry + fixed, name, std::size_t(name_length));
    entry[fixed + name_length] = '\0';
    list_reply_added(reply, size);
    return true;
}

// Reads the entries of such a reply, at most `room` of them: each handed to
// `read(i, entry, name_length)`, its name of 1 to EVENT_TEXT_SIZE - 1 bytes
// and its NUL at entry + fixed. Their count, or -1 when the reply is
// malformed; *more when further entries follow the last one given.
template <typename Read>
int list_reply_read_named(const unsigned char* reply, int fixed, int room, bool* more, Read read) {
    const int end = bounded_message_length(reply);
    uint8_t flags;
    const int count = list_reply_count(reply, &flags);
    if (count < 0 || count > room) return -1;
    *more = (flags & LIST_MORE) != 0;
    int at = LIST_ENTRIES_OFFSET;
    for (int i = 0; i < count; ++i) {
        const int name_length =
            at + fixed <= end ? list_text_length(reply, at + fixed, end, EVENT_TEXT_SIZE - 1) : -1;
        if (name_length <= 0) return -1;
        read(i, reply + at, name_length);
        at += fixed + name_length + 1;
    }
    return count;
}
