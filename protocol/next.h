// The next-occurrence request of the agent's socket (RQ_NEXT) and its reply
// (RP_TIMES): the next COUNT occurrences of an event from a given moment,
// each with the offset of the agent's clock at it, so that a client shows the
// agent's times whatever its own zone. Numbers are little-endian.
//
//   RQ_NEXT   4: from (int64)  12: count (uint16)  14: from kind (uint8)
//            15: pad  16: the event's name, NUL, pad
//   RP_TIMES  4: count n (uint16)  6: clock (uint8)  7: flags (uint8)
//             8: n times, each 12 bytes: the moment (int64) and the seconds
//                the agent's clock is ahead of UTC at it (int32)
// The empty name asks for the agent's clock alone: no times, and after the
// fields the agent's TZ and its NUL (flags bit 0 set when it has one; clear
// when it uses the system's zone), so that a client can show other times of
// the agent's, such as those of status and history, on the agent's clock.
#pragma once

#include <cstdint>

#include "common/timeconv.h"

constexpr int TIMES_MOST = 42;  // occurrences one RP_TIMES holds

// How RQ_NEXT's `from` is meant: a moment, or a date and time on the agent's
// clock counted in calendar seconds (common/timeconv.h), which the agent reads.
constexpr uint8_t FROM_MOMENT = 0;
constexpr uint8_t FROM_CALENDAR = 1;

struct next_query {
    const char* name;  // inside the request buffer
    time_value from;
    int count;  // 1 .. TIMES_MOST
    uint8_t from_kind;
};

struct clock_moment {
    time_value moment;  // TIME_NEVER ends the list: no further occurrence
    int32_t east;       // the agent's clock: wall time = moment + east
};

// Client side: builds RQ_NEXT into a MESSAGE_SIZE-byte buffer (a name longer
// than 99 characters is cut) and returns its length.
int request_next(unsigned char* request, const next_query& query);
// Agent side, after the length check: false when the request is malformed
// (no NUL, a count outside 1 .. TIMES_MOST, an unknown kind).
bool read_next_query(const unsigned char* request, next_query* query);

// RP_TIMES with `count` (at most TIMES_MOST) moments, and `clock` the
// agent's; returns the length.
int reply_times(unsigned char* reply, time_clock clock, const clock_moment* moments, int count);
// RP_TIMES for the empty name: no moments, the clock and TZ (null: unset).
// A TZ too long for the message is cut.
int reply_clock(unsigned char* reply, time_clock clock, const char* tz);
// The TZ of such a reply, or null when the agent has none (or the reply
// holds no TZ).
const char* reply_clock_tz(const unsigned char* reply);
// Reading RP_TIMES: the number of moments (bounded by what the message
// holds), the agent's clock and one moment.
int reply_times_count(const unsigned char* reply);
time_clock reply_times_clock(const unsigned char* reply);
clock_moment reply_times_moment(const unsigned char* reply, int index);
