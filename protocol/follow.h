// Following runs as they go (RQ_FOLLOW): the client names an event, or none
// for every event, and keeps the connection; the agent answers RP_OK (or
// "Event not found.") and then writes each piece of
// a running program's output as an RP_FOLLOW_OUTPUT and each run's end as an
// RP_FOLLOW_END, until the client closes it (a named follow ends after the
// end of that event's run). Numbers are little-endian; the header is that of
// protocol/message.h; docs/protocol.md has the layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "event/event.h"
#include "protocol/message.h"
#include "protocol/request_kinds.h"

constexpr uint16_t RP_FOLLOW_OUTPUT = 284;
constexpr uint16_t RP_FOLLOW_END = 285;

// Output bytes one RP_FOLLOW_OUTPUT carries at most with the longest name.
constexpr std::size_t FOLLOW_BYTES_MOST = MESSAGE_SIZE - HEADER_SIZE - 8 - EVENT_TEXT_SIZE;

// One message of the stream, as a client reads it.
struct follow_message {
    bool end;  // RP_FOLLOW_END
    int64_t run;
    char name[EVENT_TEXT_SIZE];
    const unsigned char* bytes;  // RP_FOLLOW_OUTPUT: the output; RP_FOLLOW_END: the status line
    std::size_t size;
    uint8_t result;  // RP_FOLLOW_END: run_result
    int32_t code;
};

// ---- Agent ------------------------------------------------------------------------
// An RP_FOLLOW_OUTPUT of up to FOLLOW_BYTES_MOST bytes; the bytes it took.
std::size_t reply_follow_output(unsigned char* reply, int64_t run, const char* name, const void* bytes,
                                std::size_t size);
// An RP_FOLLOW_END with the run's status line (cut to what fits).
void reply_follow_end(unsigned char* reply, int64_t run, const char* name, uint8_t result, int32_t code,
                      const char* line);

// ---- Clients ----------------------------------------------------------------------
// Reads an RP_FOLLOW_OUTPUT or RP_FOLLOW_END of `received` bytes; false for
// any other message or a malformed one. The bytes point into `reply`.
bool read_follow_message(const unsigned char* reply, std::size_t received, follow_message* message);
