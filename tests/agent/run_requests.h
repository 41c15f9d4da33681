// Test helpers: the status, history and run-now requests as raw exchanges
// with a real agent (a connection each, so any thread may use them), and
// their replies taken apart by the protocol's own readers.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "protocol/runs.h"
#include "support/agent_process.h"

namespace runs {

inline bytes exchange(const agent_home& home, const unsigned char* m, int length) {
    return agent_request(home, bytes(m, m + length));
}

// Copies a reply into a message buffer; false when there is none.
inline bool to_message(const bytes& reply, unsigned char (&m)[MESSAGE_SIZE]) {
    std::fill(std::begin(m), std::end(m), 0);
    if (reply.size() < HEADER_SIZE || reply.size() > MESSAGE_SIZE) return false;
    std::copy(reply.begin(), reply.end(), m);
    return true;
}

// The event's status, or nothing when the agent refused or did not answer.
// *unavailable tells whether the agent said its history is unavailable.
inline std::optional<event_status> status(const agent_home& home, const std::string& name,
                                          bool* unavailable = nullptr) {
    unsigned char m[MESSAGE_SIZE];
    bytes reply = exchange(home, m, request_status(m, STATUS_ONE, name.c_str()));
    if (!to_message(reply, m) || message_type(m) != RP_STATUS) return std::nullopt;
    event_status s;
    uint8_t flags = 0;
    if (read_status_reply(m, &flags, &s, 1) != 1) return std::nullopt;
    if (unavailable) *unavailable = flags & REPLY_HISTORY_UNAVAILABLE;
    return s;
}

// Every run of the event, newest first; nothing when a page failed.
inline std::optional<std::vector<run_record>> history(const agent_home& home, const std::string& name) {
    std::vector<run_record> all;
    int64_t before = 0;
    for (bool more = true; more;) {
        unsigned char m[MESSAGE_SIZE];
        bytes reply = exchange(home, m, request_history(m, name.c_str(), before, HISTORY_PAGE_MAX));
        if (!to_message(reply, m) || message_type(m) != RP_HISTORY) return std::nullopt;
        run_record page[HISTORY_PAGE_MAX];
        uint8_t flags = 0;
        const int count = read_history_reply(m, &flags, page, HISTORY_PAGE_MAX);
        if (count < 0 || (flags & REPLY_HISTORY_UNAVAILABLE)) return std::nullopt;
        all.insert(all.end(), page, page + count);
        more = (flags & REPLY_MORE) && count > 0;
        if (count > 0) before = page[count - 1].id;
    }
    return all;
}

// "OK", or the reply described.
inline std::string named(const agent_home& home, uint16_t type, const std::string& name) {
    bytes reply = agent_request(home, agent_name_message(type, name));
    unsigned char m[MESSAGE_SIZE];
    if (!to_message(reply, m)) return "no reply";
    if (message_type(m) == RP_OK) return "OK";
    if (message_type(m) == RP_ERROR) return std::string("error: ") + reply_text(m);
    return "reply of type " + std::to_string(message_type(m));
}

inline std::string run_now(const agent_home& home, const std::string& name) {
    return named(home, RQ_RUN_NOW, name);
}

}  // namespace runs
