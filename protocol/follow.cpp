// Byte layout of the follow stream. RP_FOLLOW_OUTPUT: int64 run, the name
// and its NUL, then the output to the message's end. RP_FOLLOW_END: int64
// run, u8 result, int32 code, the name and its NUL, then the status line to
// the message's end.
#include "protocol/follow.h"

#include <cstring>

#include "protocol/little_endian.h"

namespace {

// The name and its NUL at `at`, within `end`; its length with the NUL, or 0.
std::size_t name_at(const unsigned char* at, const unsigned char* end, char (&name)[EVENT_TEXT_SIZE]) {
    const void* nul = std::memchr(at, '\0', std::size_t(end - at));
    if (nul == nullptr) return 0;
    const std::size_t length = std::size_t(static_cast<const unsigned char*>(nul) - at);
    if (length >= EVENT_TEXT_SIZE) return 0;
    std::memcpy(name, at, length + 1);
    return length + 1;
}

std::size_t put_name(unsigned char* at, const char* name) {
    std::size_t length = std::strlen(name);
    if (length >= EVENT_TEXT_SIZE) length = EVENT_TEXT_SIZE - 1;
    std::memcpy(at, name, length);
    at[length] = '\0';
    return length + 1;
}

}  // namespace

std::size_t reply_follow_output(unsigned char* reply, int64_t run, const char* name, const void* bytes,
                                std::size_t size) {
    put_little_endian(reply + HEADER_SIZE, uint64_t(run), 8);
    std::size_t at = HEADER_SIZE + 8;
    at += put_name(reply + at, name);
    const std::size_t taken = size < MESSAGE_SIZE - at ? size : MESSAGE_SIZE - at;
    std::memcpy(reply + at, bytes, taken);
    set_message_header(reply, RP_FOLLOW_OUTPUT, uint16_t(at + taken));
    return taken;
}

void reply_follow_end(unsigned char* reply, int64_t run, const char* name, uint8_t result, int32_t code,
                      const char* line) {
    put_little_endian(reply + HEADER_SIZE, uint64_t(run), 8);
    reply[HEADER_SIZE + 8] = result;
    put_little_endian(reply + HEADER_SIZE + 9, uint64_t(uint32_t(code)), 4);
    std::size_t at = HEADER_SIZE + 13;
    at += put_name(reply + at, name);
    std::size_t length = std::strlen(line);
    if (length > MESSAGE_SIZE - at) length = MESSAGE_SIZE - at;
    std::memcpy(reply + at, line, length);
    set_message_header(reply, RP_FOLLOW_END, uint16_t(at + length));
}

bool read_follow_message(const unsigned char* reply, std::size_t received, follow_message* message) {
    if (received < HEADER_SIZE || message_length(reply) != received) return false;
    const uint16_t type = message_type(reply);
    const unsigned char* end = reply + received;
    std::size_t fixed = type == RP_FOLLOW_OUTPUT ? 8 : type == RP_FOLLOW_END ? 13 : 0;
    if (fixed == 0 || received < HEADER_SIZE + fixed + 1) return false;
    message->end = type == RP_FOLLOW_END;
    message->run = int64_t(get_little_endian(reply + HEADER_SIZE, 8));
    message->result = message->end ? reply[HEADER_SIZE + 8] : 0;
    message->code = message->end ? int32_t(uint32_t(get_little_endian(reply + HEADER_SIZE + 9, 4))) : 0;
    const unsigned char* at = reply + HEADER_SIZE + fixed;
    const std::size_t name_size = name_at(at, end, message->name);
    if (name_size == 0) return false;
    message->bytes = at + name_size;
    message->size = std::size_t(end - message->bytes);
    return true;
}
