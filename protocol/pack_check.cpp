// Comparing the elements of a packed event with the record made from them.
#include "protocol/pack_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "event/pack.h"
#include "protocol/message.h"

namespace {

// The most bytes the record keeps of each text, for the refusal's words.
int text_bound(unsigned char tag) {
    return tag == TAG_NAME || tag == TAG_ZONE ? EVENT_NAME_MOST : EVENT_TEXT_MOST;
}

const char* text_what(unsigned char tag) {
    switch (tag) {
        case TAG_NAME: return "Event name";
        case TAG_ACTION: return "Action string";
        case TAG_DIRECTORY: return "Directory";
        case TAG_ENVIRONMENT: return "Environment row";
        default: return "Zone";
    }
}

thread_local char refusal[100];

// A text sent is kept when the record holds the same bytes.
const char* text_not_kept(unsigned char tag, const char* sent, const char* held) {
    if (held != nullptr && std::strcmp(sent, held) == 0) return nullptr;
    if (std::strlen(sent) > std::size_t(text_bound(tag)))
        std::snprintf(refusal, sizeof refusal, "%s longer than %d characters.", text_what(tag),
                      text_bound(tag));
    else if (sent[0] == '\0')
        std::snprintf(refusal, sizeof refusal, "Empty %s.", tag == TAG_DIRECTORY ? "directory" : "zone");
    else
        return TEXT_INVALID_REQUEST;  // sent twice, or more rows than the record takes
    return refusal;
}

// The record's rows, walked in step with the request's text elements.
struct held_rows {
    const char* directory = nullptr;
    const char* zone = nullptr;
    std::vector<const char*> environment;
};

held_rows rows_of(const event* ev) {
    held_rows held;
    extra_row row;
    for (const unsigned char* at = event_extras_of(ev); (at = extra_next(at, &row)) != nullptr;) {
        if (row.kind == EXTRA_DIRECTORY) held.directory = row.text;
        if (row.kind == EXTRA_ZONE) held.zone = row.text;
        if (row.kind == EXTRA_ENVIRONMENT) held.environment.push_back(row.text);
    }
    return held;
}

}  // namespace

const char* packed_not_kept(const unsigned char* buffer, int16_t length, bool whole, const event* ev) {
    if (!whole) return TEXT_INVALID_REQUEST;
    const held_rows held = rows_of(ev);
    std::size_t environment = 0;
    // unpack_whole read every element, so each lies within the bytes and
    // each text holds its NUL.
    const unsigned char* body = nullptr;
    int body_size = 0;
    for (const unsigned char* element = buffer; element + 2 <= buffer + length && element[0] != TAG_END;
         element += packed_element(element, int(buffer + length - element), &body, &body_size)) {
        packed_element(element, int(buffer + length - element), &body, &body_size);
        const unsigned char tag = element[0];
        const char* text = reinterpret_cast<const char*>(body);
        const char* not_kept = nullptr;
        switch (tag) {
            case TAG_NAME: not_kept = text_not_kept(tag, text, event_name_of(ev)); break;
            case TAG_ACTION: not_kept = text_not_kept(tag, text, event_action_of(ev)); break;
            case TAG_DIRECTORY: not_kept = text_not_kept(tag, text, held.directory); break;
            case TAG_ZONE: not_kept = text_not_kept(tag, text, held.zone); break;
            case TAG_ENVIRONMENT:
                not_kept = text_not_kept(
                    tag, text,
                    environment < held.environment.size() ? held.environment[environment] : nullptr);
                ++environment;
                break;
            case TAG_RETRY:
                if (body[0] < 1 || body[0] > RETRY_COUNT_MOST)
                    not_kept = "Retry must be 1 to 99 times, 1 to 1440 minutes apart.";
                break;
            case TAG_NOTIFY:
                if (body[0] > NOTIFY_EACH_TRY)
                    not_kept = "Notify must be failure, always, never or each-try.";
                break;
            default: break;
        }
        if (not_kept != nullptr) return not_kept;
    }
    return nullptr;
}
