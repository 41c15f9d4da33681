/*
 * Builds the agent's environment reply and takes it apart for the client; the reader accepts a
 * message only when the block's closing NUL is its very last byte.
 */
#include "protocol/environment.h"

#include <cstring>

bool reply_environment(unsigned char* reply, std::size_t room, const std::string& directory,
                       const std::string& block) {
    const std::size_t length = HEADER_SIZE + directory.size() + 1 + block.size();
    // The header's length has 16 bits, so a larger total would wrap in the cast below even where
    // `room` allows it.
    if (length > room || length > 0xffff) return false;
    set_message_header(reply, RP_ENVIRONMENT, uint16_t(length));
    std::memcpy(reply + HEADER_SIZE, directory.c_str(), directory.size() + 1);
    std::memcpy(reply + HEADER_SIZE + directory.size() + 1, block.data(), block.size());
    return true;
}

bool read_environment_reply(const unsigned char* reply, std::size_t size, std::string* directory,
                            std::vector<std::string>* variables) {
    if (size < HEADER_SIZE || message_length(reply) != size) return false;
    const char* at = reinterpret_cast<const char*>(reply) + HEADER_SIZE;
    const char* end = reinterpret_cast<const char*>(reply) + size;
    const void* nul = std::memchr(at, '\0', std::size_t(end - at));
    if (nul == nullptr) return false;
    *directory = at;
    at = static_cast<const char*>(nul) + 1;
    variables->clear();
    // Each variable ends with its NUL; an empty one ends the block, which
    // ends the reply.
    while (at < end && *at != '\0') {
        nul = std::memchr(at, '\0', std::size_t(end - at));
        if (nul == nullptr) return false;
        variables->push_back(at);
        at = static_cast<const char*>(nul) + 1;
    }
    // Directory "/" and block "A=1\0\0" make 11 bytes: the loop stops at offset 10, the last one.
    // Without the closing NUL, `at` equals `end` and the reply is refused.
    return at + 1 == end;
}
