// Byte layout of the compare-and-change request, and the fingerprint of an
// event it compares.
#include "protocol/change_if.h"

#include <cstring>
#include <vector>

#include "event/pack.h"
#include "protocol/message.h"

namespace {

// Builds and parses a request that changes or deletes an event, carrying the fingerprint the
// sender saw. request_change_if and parse_change_if share these offsets: kind, eight fingerprint
// bytes, the name with its NUL, then the packed replacement for a modify.
constexpr int KIND_OFFSET = 4;
constexpr int SEEN_OFFSET = 5;
constexpr int NAME_OFFSET = 13;
constexpr int NAME_LIMIT = EVENT_TEXT_SIZE - 1;

}  // namespace

// Hashes the packed bytes in order, so events that pack alike have equal fingerprints, and a
// change to the packed form changes them.
uint64_t event_fingerprint(const event* ev) {
    std::vector<unsigned char> bytes(std::size_t(packed_size(ev)));
    const int size = pack(ev, bytes.data(), int16_t(bytes.size() < INT16_MAX ? bytes.size() : INT16_MAX));
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < size; ++i) hash = (hash ^ bytes[std::size_t(i)]) * 1099511628211ull;
    return hash;
}

int request_change_if(unsigned char* request, const char* name, uint64_t seen, const event* replacement) {
    request[KIND_OFFSET] = replacement != nullptr ? CHANGE_IF_MODIFY : CHANGE_IF_DELETE;
    for (int i = 0; i < 8; ++i) request[SEEN_OFFSET + i] = static_cast<unsigned char>(seen >> (56 - 8 * i));
    // A longer name is cut to NAME_LIMIT; change_if_fits counts with the same cut.
    const int length = static_cast<int>(strnlen(name, NAME_LIMIT));
    std::memcpy(request + NAME_OFFSET, name, std::size_t(length));
    request[NAME_OFFSET + length] = '\0';
    int end = NAME_OFFSET + length + 1;
    if (replacement != nullptr)
        end += pack(replacement, request + end, static_cast<int16_t>(MESSAGE_SIZE - end));
    // The header comes last because the length is known only after packing.
    set_message_header(request, RQ_CHANGE_IF, static_cast<uint16_t>(end));
    return end;
}

// A 5-character name ends at 13 + 5 + 1 = 19, leaving MESSAGE_SIZE - 19 bytes for the event.
bool change_if_fits(const char* name, const event* replacement) {
    return NAME_OFFSET + int(strnlen(name, NAME_LIMIT)) + 1 + packed_size(replacement) <= MESSAGE_SIZE;
}

bool parse_change_if(const unsigned char* request, change_if_request* parsed) {
    const int end = bounded_message_length(request);
    if (end <= NAME_OFFSET) return false;
    const void* nul = std::memchr(request + NAME_OFFSET, '\0', std::size_t(end - NAME_OFFSET));
    if (nul == nullptr) return false;
    const int after_name = int(static_cast<const unsigned char*>(nul) - request) + 1;
    parsed->kind = request[KIND_OFFSET];
    parsed->seen = 0;
    for (int i = 0; i < 8; ++i) parsed->seen = parsed->seen << 8 | request[SEEN_OFFSET + i];
    // The name and packed pointers point into the request, which must outlive the parsed result.
    parsed->name = reinterpret_cast<const char*>(request + NAME_OFFSET);
    parsed->packed = nullptr;
    parsed->packed_length = 0;
    // A delete must end right at the name's NUL, while a modify needs at least one byte after it.
    if (parsed->kind == CHANGE_IF_DELETE) return after_name == end;
    if (parsed->kind != CHANGE_IF_MODIFY || after_name >= end) return false;
    parsed->packed = request + after_name;
    parsed->packed_length = static_cast<int16_t>(end - after_name);
    return true;
}
