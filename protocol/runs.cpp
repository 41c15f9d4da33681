// Byte layouts of the status, history, output, run-now, enable and disable
// messages: little-endian numbers, names with their NUL, never reading or
// writing past a message's length or buffer.
#include "protocol/runs.h"

#include <cstring>

#include "protocol/list_reply.h"
#include "protocol/little_endian.h"

namespace {

constexpr int BODY_OFFSET = 4;
// The most bytes of a name that are sent, NUL not counted. put_name and reply_status_add must cut
// at the same limit, or the size reserved for an entry would differ from the bytes written.
constexpr int NAME_LIMIT = EVENT_TEXT_SIZE - 1;

// Entry state bits of RP_STATUS.
constexpr uint8_t STATE_DISABLED = 0x01;
constexpr uint8_t STATE_RUNNING = 0x02;
constexpr uint8_t STATE_QUEUED = 0x04;
constexpr uint8_t STATE_HAS_LAST = 0x08;
// Run flags.
constexpr uint8_t RUN_MANUAL = 0x01;
constexpr uint8_t RUN_ENDED = 0x02;
constexpr uint8_t RUN_RETRY = 0x04;  // of RP_HISTORY only: u8 try, u8 tries follow the code

// 17 bytes, which follow the name and its NUL in each entry.
constexpr int STATUS_FIXED_SIZE = 1 + 8 + 8;  // state, next, running since

// Reads or writes within [at, end) of a message; a step that would pass the
// end sets `failed` and does nothing.
struct cursor {
    // Not const because builders write through it; reading() casts const away, so a cursor made
    // there must only be given to the get_ functions.
    unsigned char* m;
    int at;
    int end;
    // Stays set once set: each later step then does nothing, so callers can run a whole series of
    // steps and check once at the end.
    bool failed;
};

bool room_for(cursor& c, int size) {
    // A step that ends exactly at c.end still fits; only one byte more fails.
    if (c.failed || c.at + size > c.end) c.failed = true;
    return !c.failed;
}

void put_le(cursor& c, uint64_t value, int size) {
    if (!room_for(c, size)) return;
    put_little_endian(c.m + c.at, value, size);
    c.at += size;
}

uint64_t get_le(cursor& c, int size) {
    // The 0 looks like a real zero on the wire; only c.failed tells them apart.
    if (!room_for(c, size)) return 0;
    const uint64_t value = get_little_endian(c.m + c.at, size);
    c.at += size;
    return value;
}

void put_name(cursor& c, const char* name) {
    // A name longer than the limit is cut here, so the memcpy may copy no NUL; it is written
    // separately.
    const int length = static_cast<int>(strnlen(name, NAME_LIMIT));
    if (!room_for(c, length + 1)) return;
    std::memcpy(c.m + c.at, name, length);
    c.m[c.at + length] = '\0';
    c.at += length + 1;
}

// The NUL-terminated string at the cursor, or null when its NUL is missing.
const char* get_name(cursor& c) {
    if (c.failed || c.at >= c.end) {
        c.failed = true;
        return nullptr;
    }
    // The search stops at the message's end, so a name without its NUL is refused instead of
    // running on into bytes behind the message.
    const void* nul = std::memchr(c.m + c.at, '\0', c.end - c.at);
    if (nul == nullptr) {
        c.failed = true;
        return nullptr;
    }
    const char* name = reinterpret_cast<const char*>(c.m + c.at);
    // Steps past the NUL to the next field: for "job" at offset 5 the NUL is at 8 and the cursor
    // moves to 9.
    c.at = static_cast<int>(static_cast<const unsigned char*>(nul) - c.m) + 1;
    return name;
}

cursor reading(const unsigned char* m, int offset) {
    return cursor{const_cast<unsigned char*>(m), offset, bounded_message_length(m), false};
}

// A cursor that writes a message's body from its start.
cursor building(unsigned char* m) { return cursor{m, BODY_OFFSET, MESSAGE_SIZE, false}; }

// A cursor that appends to a reply built so far, up to the message size.
cursor appending(unsigned char* m) { return cursor{m, message_length(m), MESSAGE_SIZE, false}; }

int finish(unsigned char* m, uint16_t type, const cursor& c) {
    // Comes last, because the length is known only once the body is written.
    set_message_header(m, type, static_cast<uint16_t>(c.at));
    return c.at;
}

bool is_retry(const run_record& run) { return run.try_number > 1; }

// With `tries`, a retry carries its try number and most tries after the code.
void put_run(cursor& c, const run_record& run, bool tries = false) {
    // RUN_RETRY is set only when the two extra bytes really follow. RP_STATUS leaves `tries`
    // false, so its records keep their fixed size even for a retry.
    const bool retry = tries && is_retry(run);
    // The fixed part is 4 * 8 + 1 + 1 + 4 = 38 bytes and must stay equal to RUN_RECORD_SIZE, from
    // which the callers work out the room they need.
    put_le(c, uint64_t(run.id), 8);
    put_le(c, uint64_t(run.due), 8);
    put_le(c, uint64_t(run.start), 8);
    // An unfinished run sends 0 whatever run.end holds; the reader tells it by RUN_ENDED, not by
    // the zero.
    put_le(c, uint64_t(run.ended ? run.end : 0), 8);
    put_le(c, run.result, 1);
    put_le(c, (run.manual ? RUN_MANUAL : 0) | (run.ended ? RUN_ENDED : 0) | (retry ? RUN_RETRY : 0), 1);
    put_le(c, uint32_t(run.code), 4);
    if (retry) {
        put_le(c, run.try_number, 1);
        put_le(c, run.tries, 1);
    }
}

run_record get_run(cursor& c, bool tries = false) {
    run_record run{};
    run.id = int64_t(get_le(c, 8));
    run.due = int64_t(get_le(c, 8));
    run.start = int64_t(get_le(c, 8));
    run.end = int64_t(get_le(c, 8));
    run.result = uint8_t(get_le(c, 1));
    const auto flags = uint8_t(get_le(c, 1));
    run.manual = flags & RUN_MANUAL;
    run.ended = flags & RUN_ENDED;
    run.code = int32_t(uint32_t(get_le(c, 4)));
    // The order of reads mirrors put_run. Without `tries` the bit is ignored and no extra bytes
    // are taken, so the cursor stays in step with the next entry.
    if (tries && (flags & RUN_RETRY)) {
        run.try_number = uint8_t(get_le(c, 1));
        run.tries = uint8_t(get_le(c, 1));
    }
    return run;
}

// Appends `size` bytes with `write` if they fit; counts the entry.
template <typename Write>
bool append_entry(unsigned char* reply, int size, Write write) {
    // Room is checked before the first byte, so a refused entry leaves no half-written one. `size`
    // must equal what `write` puts out, since list_reply_added is told `size` and not where the
    // cursor ended.
    if (list_reply_room(reply, size) == nullptr) return false;
    cursor c = appending(reply);
    write(c);
    list_reply_added(reply, size);
    return true;
}

}  // namespace

int request_status(unsigned char* request, uint8_t scope, const char* name) {
    cursor c = building(request);
    put_le(c, scope, 1);
    put_name(c, name);
    return finish(request, RQ_STATUS, c);
}

int request_history(unsigned char* request, const char* name, int64_t before, uint16_t count) {
    cursor c = building(request);
    put_le(c, uint64_t(before), 8);
    put_le(c, count, 2);
    put_name(c, name);
    return finish(request, RQ_HISTORY, c);
}

int request_output(unsigned char* request, const char* name, int64_t run, int64_t offset) {
    cursor c = building(request);
    put_le(c, uint64_t(run), 8);
    put_le(c, uint64_t(offset), 8);
    put_name(c, name);
    return finish(request, RQ_OUTPUT, c);
}

bool parse_status_request(const unsigned char* request, uint8_t* scope, const char** name) {
    cursor c = reading(request, BODY_OFFSET);
    *scope = uint8_t(get_le(c, 1));
    *name = get_name(c);
    // Scopes 0 and 1 pass, 2 and above are refused. The outputs are set even when this returns
    // false, and *name may then be null.
    return !c.failed && *scope <= STATUS_AFTER;
}

bool parse_history_request(const unsigned char* request, const char** name, int64_t* before,
                           uint16_t* count) {
    cursor c = reading(request, BODY_OFFSET);
    *before = int64_t(get_le(c, 8));
    *count = uint16_t(get_le(c, 2));
    *name = get_name(c);
    return !c.failed;
}

bool parse_output_request(const unsigned char* request, const char** name, int64_t* run, int64_t* offset) {
    cursor c = reading(request, BODY_OFFSET);
    *run = int64_t(get_le(c, 8));
    *offset = int64_t(get_le(c, 8));
    *name = get_name(c);
    // The offset is signed on the wire, so a negative one is turned down here; one beyond the end
    // of the output passes and is left to the caller.
    return !c.failed && *offset >= 0;
}

void reply_status_start(unsigned char* reply, uint8_t flags) { list_reply_start(reply, RP_STATUS, flags); }

void reply_history_start(unsigned char* reply, uint8_t flags) { list_reply_start(reply, RP_HISTORY, flags); }

bool reply_status_add(unsigned char* reply, const event_status* status) {
    const int name_size = static_cast<int>(strnlen(status->name, NAME_LIMIT)) + 1;
    // For "job" with a last run: 4 + 17 + 38 = 59 bytes; without one, 21.
    const int size = name_size + STATUS_FIXED_SIZE + (status->has_last ? RUN_RECORD_SIZE : 0);
    return append_entry(reply, size, [&](cursor& c) {
        put_name(c, status->name);
        put_le(c,
               (status->enabled ? 0 : STATE_DISABLED) | (status->running ? STATE_RUNNING : 0) |
                   (status->queued ? STATE_QUEUED : 0) | (status->has_last ? STATE_HAS_LAST : 0),
               1);
        put_le(c, uint64_t(status->next), 8);
        // Sent as 0 when the event is not running, so a stale start time does not reach the
        // client.
        put_le(c, uint64_t(status->running ? status->running_since : 0), 8);
        if (status->has_last) put_run(c, status->last);
    });
}

bool reply_history_add(unsigned char* reply, const run_record* run) {
    // 38 bytes for a first try, 40 for a retry. The `true` passed to put_run below must go with
    // this sum.
    const int size = RUN_RECORD_SIZE + (is_retry(*run) ? RETRY_FIELDS_SIZE : 0);
    return append_entry(reply, size, [&](cursor& c) { put_run(c, *run, true); });
}

void reply_add_flags(unsigned char* reply, uint8_t flags) { list_reply_add_flags(reply, flags); }

void reply_output(unsigned char* reply, int64_t total, bool running, const void* data, std::size_t size) {
    // The memcpy below goes round the cursor's bounds check, so this cut is what keeps it inside
    // the buffer: 4 + 8 + 1 = 13 bytes come before the data, which is the OUTPUT_HEADER_SIZE taken
    // off in OUTPUT_CHUNK_MAX.
    if (size > std::size_t(OUTPUT_CHUNK_MAX)) size = OUTPUT_CHUNK_MAX;
    cursor c = building(reply);
    put_le(c, uint64_t(total), 8);
    put_le(c, running ? 1 : 0, 1);
    std::memcpy(reply + c.at, data, size);
    c.at += static_cast<int>(size);
    finish(reply, RP_OUTPUT, c);
}

int read_status_reply(const unsigned char* reply, uint8_t* flags, event_status* entries, int room) {
    const int count = list_reply_count(reply, flags);
    if (count < 0) return -1;
    cursor c = reading(reply, LIST_ENTRIES_OFFSET);
    int read = 0;
    // More entries than `room` are no error: with a count of 8 and room for 5, five are read and 5
    // is returned.
    for (; read < count && read < room; ++read) {
        event_status& s = entries[read];
        // Cleared first, because the name is copied without its NUL: at most NAME_LIMIT bytes are
        // written, and the zero after them comes from here.
        s = event_status{};
        const char* name = get_name(c);
        if (name == nullptr) return -1;
        std::memcpy(s.name, name, strnlen(name, NAME_LIMIT));
        const auto state = uint8_t(get_le(c, 1));
        s.enabled = !(state & STATE_DISABLED);
        s.running = state & STATE_RUNNING;
        s.queued = state & STATE_QUEUED;
        s.has_last = state & STATE_HAS_LAST;
        s.next = int64_t(get_le(c, 8));
        s.running_since = int64_t(get_le(c, 8));
        if (s.has_last) s.last = get_run(c);
        // One check covers all the reads of this entry. On -1 the entries before it, and part of
        // this one, are already filled in, so the caller must not use the array.
        if (c.failed) return -1;
    }
    return read;
}

int read_history_reply(const unsigned char* reply, uint8_t* flags, run_record* runs, int room) {
    const int count = list_reply_count(reply, flags);
    if (count < 0) return -1;
    cursor c = reading(reply, LIST_ENTRIES_OFFSET);
    int read = 0;
    for (; read < count && read < room; ++read) {
        runs[read] = get_run(c, true);
        // Keeps a record cut short, whose missing fields read as 0, from being counted.
        if (c.failed) return -1;
    }
    return read;
}

int read_output_reply(const unsigned char* reply, int64_t* total, bool* running, const unsigned char** data) {
    cursor c = reading(reply, BODY_OFFSET);
    *total = int64_t(get_le(c, 8));
    *running = get_le(c, 1) != 0;
    // *total and *running have been written by now even if the reply is too short; *data is set
    // only on success.
    if (c.failed) return -1;
    *data = reply + c.at;
    // The chunk has no length field of its own: it is whatever remains of the message. 0 is a
    // valid empty chunk, distinct from -1.
    return c.end - c.at;
}
