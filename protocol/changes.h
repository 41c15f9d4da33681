// The long poll: a client gives the change counters it last saw and how long
// it will wait; the agent answers with its counters as soon as one differs,
// or when the wait has passed (docs/protocol.md). Numbers are little-endian.
#pragma once

#include <cstdint>

#include "protocol/little_endian.h"
#include "protocol/message.h"

constexpr uint16_t RP_CHANGES = 269;
constexpr int WAIT_CHANGE_LENGTH = HEADER_SIZE + 8 + 8 + 4;  // events, runs, wait_ms
constexpr int CHANGES_LENGTH = HEADER_SIZE + 8 + 8;          // events, runs
constexpr uint32_t WAIT_CHANGE_MOST_MS = 60000;              // a longer wait is cut to this

struct change_counters {
    int64_t events;  // moves with every change of the event list
    int64_t runs;    // moves with every start, end and skip of a run
};

inline void request_wait_change(unsigned char* m, change_counters seen, uint32_t wait_ms) {
    set_message_header(m, RQ_WAIT_CHANGE, WAIT_CHANGE_LENGTH);
    put_little_endian(m + HEADER_SIZE, uint64_t(seen.events), 8);
    put_little_endian(m + HEADER_SIZE + 8, uint64_t(seen.runs), 8);
    put_little_endian(m + HEADER_SIZE + 16, wait_ms, 4);
}

// The counters and the wait of a request of WAIT_CHANGE_LENGTH bytes; the
// wait cut to WAIT_CHANGE_MOST_MS.
inline void parse_wait_change(const unsigned char* m, change_counters* seen, uint32_t* wait_ms) {
    seen->events = int64_t(get_little_endian(m + HEADER_SIZE, 8));
    seen->runs = int64_t(get_little_endian(m + HEADER_SIZE + 8, 8));
    const uint32_t wait = uint32_t(get_little_endian(m + HEADER_SIZE + 16, 4));
    *wait_ms = wait < WAIT_CHANGE_MOST_MS ? wait : WAIT_CHANGE_MOST_MS;
}

inline void reply_changes(unsigned char* m, change_counters now) {
    set_message_header(m, RP_CHANGES, CHANGES_LENGTH);
    put_little_endian(m + HEADER_SIZE, uint64_t(now.events), 8);
    put_little_endian(m + HEADER_SIZE + 8, uint64_t(now.runs), 8);
}

inline change_counters parse_changes(const unsigned char* m) {
    return {int64_t(get_little_endian(m + HEADER_SIZE, 8)),
            int64_t(get_little_endian(m + HEADER_SIZE + 8, 8))};
}
