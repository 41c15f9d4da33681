// Byte layouts of RQ_NEXT and RP_TIMES (protocol/next.h).
#include "protocol/next.h"

#include <cstring>

#include "event/event.h"
#include "protocol/little_endian.h"
#include "protocol/message.h"

namespace {

constexpr int FROM_OFFSET = 4;
constexpr int COUNT_OFFSET = 12;
constexpr int KIND_OFFSET = 14;
constexpr int NAME_OFFSET = 16;
constexpr int NAME_LIMIT = EVENT_TEXT_SIZE - 1;
constexpr int TIMES_COUNT_OFFSET = 4;
constexpr int CLOCK_OFFSET = 6;
constexpr int TIMES_OFFSET = 8;
constexpr int TIME_SIZE = 12;
constexpr uint8_t TZ_SET = 1;  // flags of RP_TIMES

}  // namespace

int request_next(unsigned char* request, const next_query& query) {
    // Clears byte 15 too, which no field covers; the header's four bytes are filled in last, once
    // the length is known.
    std::memset(request, 0, NAME_OFFSET);
    put_little_endian(request + FROM_OFFSET, uint64_t(query.from), 8);
    put_little_endian(request + COUNT_OFFSET, uint64_t(query.count), 2);
    request[KIND_OFFSET] = query.from_kind;
    const int length = int(strnlen(query.name, NAME_LIMIT));
    std::memcpy(request + NAME_OFFSET, query.name, length);
    request[NAME_OFFSET + length] = '\0';
    request[NAME_OFFSET + length + 1] = 0;  // the pad byte: sent, never read
    // A name of 6 bytes gives 16 + 6 + 2 = 24, the 2 being the NUL and the pad byte.
    const int total = NAME_OFFSET + length + 2;
    set_message_header(request, RQ_NEXT, uint16_t(total));
    return total;
}

bool read_next_query(const unsigned char* request, next_query* query) {
    const int end = bounded_message_length(request);
    // The length is compared first because a negative difference would become a huge size for
    // memchr.
    if (end <= NAME_OFFSET || std::memchr(request + NAME_OFFSET, '\0', end - NAME_OFFSET) == nullptr)
        return false;
    // The name is not copied: it points into `request` and lasts only as long as that buffer.
    query->name = reinterpret_cast<const char*>(request + NAME_OFFSET);
    query->from = time_value(get_little_endian(request + FROM_OFFSET, 8));
    query->count = int(get_little_endian(request + COUNT_OFFSET, 2));
    query->from_kind = request[KIND_OFFSET];
    // The query is already filled in when this check fails, so its fields count only after a true
    // result.
    return query->count >= 1 && query->count <= TIMES_MOST &&
           (query->from_kind == FROM_MOMENT || query->from_kind == FROM_CALENDAR);
}

// `count` is not checked here: a MESSAGE_SIZE buffer holds at most (512 - 8) / 12 = 42 moments.
// With a count of 0, `moments` is never read and may be null.
int reply_times(unsigned char* reply, time_clock clock, const clock_moment* moments, int count) {
    put_little_endian(reply + TIMES_COUNT_OFFSET, uint64_t(count), 2);
    reply[CLOCK_OFFSET] = clock;
    reply[CLOCK_OFFSET + 1] = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char* at = reply + TIMES_OFFSET + i * TIME_SIZE;
        put_little_endian(at, uint64_t(moments[i].moment), 8);
        // Four bytes keep the sign: -3600 goes out as F0 F1 FF FF, and reply_times_moment gets it
        // back through int32_t.
        put_little_endian(at + 8, uint64_t(uint32_t(moments[i].east)), 4);
    }
    const int length = TIMES_OFFSET + count * TIME_SIZE;
    set_message_header(reply, RP_TIMES, uint16_t(length));
    return length;
}

// Starts as a reply with no moments, so the text can take the place where they would begin while
// the count stays 0. For "UTC" the length is 8 + 3 + 1 = 12.
int reply_clock(unsigned char* reply, time_clock clock, const char* tz) {
    int length = reply_times(reply, clock, nullptr, 0);
    if (tz == nullptr) return length;
    reply[CLOCK_OFFSET + 1] = TZ_SET;
    const int text = int(strnlen(tz, MESSAGE_SIZE - TIMES_OFFSET - 1));
    std::memcpy(reply + TIMES_OFFSET, tz, text);
    reply[TIMES_OFFSET + text] = '\0';
    length += text + 1;
    set_message_header(reply, RP_TIMES, uint16_t(length));
    return length;
}

const char* reply_clock_tz(const unsigned char* reply) {
    const int length = bounded_message_length(reply);
    // Without the flag, the bytes at TIMES_OFFSET may be moments rather than text.
    if ((reply[CLOCK_OFFSET + 1] & TZ_SET) == 0 || length <= TIMES_OFFSET ||
        std::memchr(reply + TIMES_OFFSET, '\0', length - TIMES_OFFSET) == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(reply + TIMES_OFFSET);
}

int reply_times_count(const unsigned char* reply) {
    const int length = bounded_message_length(reply);
    const int held = length < TIMES_OFFSET ? 0 : (length - TIMES_OFFSET) / TIME_SIZE;
    const int count = int(get_little_endian(reply + TIMES_COUNT_OFFSET, 2));
    // The smaller of the stated count and the whole entries received: a length of 32 holds 2, so a
    // stated 5 gives 2.
    return count < held ? count : held;
}

time_clock reply_times_clock(const unsigned char* reply) {
    // Any byte other than CLOCK_LOCAL reads as CLOCK_STANDARD, so the result is one of these two.
    return reply[CLOCK_OFFSET] == CLOCK_LOCAL ? CLOCK_LOCAL : CLOCK_STANDARD;
}

// Checks no bounds: `index` must be from 0 to below reply_times_count.
clock_moment reply_times_moment(const unsigned char* reply, int index) {
    const unsigned char* at = reply + TIMES_OFFSET + index * TIME_SIZE;
    return {time_value(get_little_endian(at, 8)), int32_t(uint32_t(get_little_endian(at + 8, 4)))};
}
