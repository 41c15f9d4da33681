// The byte layouts of the paged names and status rows. A name goes as one
// byte, how many of its first bytes equal those of the name before it in
// the page (none for the first), then the rest of it and a NUL. A number
// goes as a variable-length integer: the value with its sign moved to the
// low bit, seven bits a byte, low bits first, the high bit set on every byte
// but the last.
#include "protocol/pages.h"

#include <cstring>

#include "protocol/little_endian.h"

namespace {

constexpr int FLAGS_OFFSET = HEADER_SIZE;
constexpr int NAMES_START = HEADER_SIZE + 1;
constexpr int BASE_OFFSET = HEADER_SIZE + 1;
constexpr int ROWS_START = BASE_OFFSET + 8;
constexpr int VARINT_MOST = 10;

// Bits of a row's state byte.
constexpr uint8_t ROW_ENABLED = 0x01;
constexpr uint8_t ROW_RUNNING = 0x02;
constexpr uint8_t ROW_QUEUED = 0x04;
constexpr uint8_t ROW_HAS_LAST = 0x08;
constexpr uint8_t ROW_NEVER = 0x10;  // no next run: no next follows
constexpr uint8_t ROW_ENDED = 0x20;  // the last run has ended: its end follows
constexpr uint8_t ROW_MANUAL = 0x40;
constexpr uint8_t ROW_HAS_CODE = 0x80;  // the last run's code follows

// Differences of times wrap instead of overflowing: what one side takes off,
// the other adds back, whatever the values.
int64_t minus(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t plus(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

// ---- Writing ----------------------------------------------------------------

struct entry_bytes {
    unsigned char data[MESSAGE_SIZE];
    int size = 0;

    void byte(unsigned value) { data[size++] = static_cast<unsigned char>(value); }
    void number(int64_t value) {
        uint64_t zigzag = (uint64_t(value) << 1) ^ uint64_t(value >> 63);
        for (; zigzag >= 0x80; zigzag >>= 7) byte(unsigned(zigzag & 0x7f) | 0x80);
        byte(unsigned(zigzag));
    }
    // The name after the one before it; names longer than a record holds are cut.
    void name(const char* previous, const char* text) {
        const std::size_t length = strnlen(text, EVENT_TEXT_SIZE - 1);
        std::size_t shared = 0;
        while (shared < length && previous[shared] == text[shared]) ++shared;
        byte(unsigned(shared));
        std::memcpy(data + size, text + shared, length - shared);
        size += int(length - shared);
        byte(0);
    }
};

// Appends the entry when it fits, and keeps its name for the next one.
bool append(page_builder* page, const entry_bytes& entry, const char* name) {
    const int length = message_length(page->reply);
    if (length + entry.size > MESSAGE_SIZE) return false;
    std::memcpy(page->reply + length, entry.data, std::size_t(entry.size));
    set_message_header(page->reply, message_type(page->reply), uint16_t(length + entry.size));
    std::strncpy(page->last_name, name, EVENT_TEXT_SIZE - 1);
    page->last_name[EVENT_TEXT_SIZE - 1] = '\0';
    return true;
}

// ---- Reading ----------------------------------------------------------------

struct reader {
    const unsigned char* at;
    const unsigned char* end;
    bool bad = false;

    unsigned byte() {
        if (at >= end) {
            bad = true;
            return 0;
        }
        return *at++;
    }
    int64_t number() {
        uint64_t value = 0;
        for (int shift = 0, i = 0; i < VARINT_MOST; ++i, shift += 7) {
            const unsigned b = byte();
            value |= uint64_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return int64_t(value >> 1) ^ -int64_t(value & 1);
        }
        bad = true;
        return 0;
    }
    // The next name into `name`, which holds the one before it.
    void name(char (&name)[EVENT_TEXT_SIZE]) {
        const unsigned shared = byte();
        if (bad || shared > strnlen(name, EVENT_TEXT_SIZE)) {
            bad = true;
            return;
        }
        unsigned length = shared;
        for (unsigned c; !bad && (c = byte()) != 0;) {
            if (length == EVENT_TEXT_SIZE - 1) {
                bad = true;
                return;
            }
            name[length++] = char(c);
        }
        name[length] = '\0';
        if (length == 0) bad = true;  // no event has an empty name
    }
};

reader reading(const unsigned char* reply, int start) {
    const int length = bounded_message_length(reply);
    return {reply + start, reply + (length > start ? length : start)};
}

}  // namespace

void reply_names_start(page_builder* page) {
    set_message_header(page->reply, RP_NAMES, NAMES_START);
    page->reply[FLAGS_OFFSET] = 0;
    page->last_name[0] = '\0';
}

void reply_status_rows_start(page_builder* page, time_value base) {
    set_message_header(page->reply, RP_STATUS_ROWS, ROWS_START);
    page->reply[FLAGS_OFFSET] = 0;
    put_little_endian(page->reply + BASE_OFFSET, uint64_t(base), 8);
    page->last_name[0] = '\0';
}

bool reply_names_add(page_builder* page, const char* name) {
    entry_bytes entry;
    entry.name(page->last_name, name);
    return append(page, entry, name);
}

bool reply_status_rows_add(page_builder* page, const event_status* s) {
    const time_value base = time_value(get_little_endian(page->reply + BASE_OFFSET, 8));
    const run_record& last = s->last;
    const bool has_code = s->has_last && last.code != RUN_NO_CODE;
    entry_bytes entry;
    entry.name(page->last_name, s->name);
    entry.byte((s->enabled ? ROW_ENABLED : 0) | (s->running ? ROW_RUNNING : 0) |
               (s->queued ? ROW_QUEUED : 0) | (s->has_last ? ROW_HAS_LAST : 0) |
               (s->next == TIME_NEVER ? ROW_NEVER : 0) | (s->has_last && last.ended ? ROW_ENDED : 0) |
               (s->has_last && last.manual ? ROW_MANUAL : 0) | (has_code ? ROW_HAS_CODE : 0));
    if (s->next != TIME_NEVER) entry.number(minus(s->next, base));
    if (s->has_last) {
        entry.number(minus(last.due, base));
        entry.number(minus(last.start, last.due));
        if (last.ended) entry.number(minus(last.end, last.start));
        entry.byte(last.result);
        if (has_code) entry.number(last.code);
    }
    return append(page, entry, s->name);
}

int read_names_reply(const unsigned char* reply, uint8_t* flags, void (*put)(const char*, void*),
                     void* context) {
    if (bounded_message_length(reply) < NAMES_START) return -1;
    *flags = reply[FLAGS_OFFSET];
    reader r = reading(reply, NAMES_START);
    char name[EVENT_TEXT_SIZE] = "";
    int count = 0;
    while (r.at < r.end) {
        r.name(name);
        if (r.bad) return -1;
        put(name, context);
        ++count;
    }
    return count;
}

int read_status_rows_reply(const unsigned char* reply, uint8_t* flags, event_status* rows, int room) {
    if (bounded_message_length(reply) < ROWS_START) return -1;
    *flags = reply[FLAGS_OFFSET];
    const time_value base = time_value(get_little_endian(reply + BASE_OFFSET, 8));
    reader r = reading(reply, ROWS_START);
    char name[EVENT_TEXT_SIZE] = "";
    int count = 0;
    for (; r.at < r.end && count < room; ++count) {
        event_status& s = rows[count];
        s = event_status{};
        r.name(name);
        std::memcpy(s.name, name, sizeof name);
        const unsigned state = r.byte();
        s.enabled = state & ROW_ENABLED;
        s.running = state & ROW_RUNNING;
        s.queued = state & ROW_QUEUED;
        s.has_last = state & ROW_HAS_LAST;
        s.next = state & ROW_NEVER ? TIME_NEVER : plus(base, r.number());
        if (s.has_last) {
            run_record& last = s.last;
            last.due = plus(base, r.number());
            last.start = plus(last.due, r.number());
            last.ended = state & ROW_ENDED;
            if (last.ended) last.end = plus(last.start, r.number());
            last.manual = state & ROW_MANUAL;
            last.result = uint8_t(r.byte());
            last.code = state & ROW_HAS_CODE ? int32_t(r.number()) : RUN_NO_CODE;
        }
        if (r.bad) return -1;
    }
    return count;
}
