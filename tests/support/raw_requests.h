// Request messages for tests that attack or stress the real agent: events
// made with the builder and packed by the client's own request builders, raw
// packed bytes for what no client builder would make, and replies in one
// readable line.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "event/event.h"
#include "event/pack.h"
#include "protocol/message.h"
#include "protocol/parts.h"
#include "support/agent_process.h"

namespace raw {

constexpr int EVERY_MINUTE = -1;

// An event due at hour:15 every day, or every minute.
inline owned<event> make(const std::string& name, const std::string& action, int hour) {
    event_reset();
    event_name(name.c_str());
    event_action(action.c_str());
    event_priority(PRIORITY_NONE, PRIORITY_NONE);
    if (hour != EVERY_MINUTE) {
        event_hour(hour);
        event_minute(15);
    }
    return event_make();
}

inline bytes add(const std::string& name, const std::string& action = "/bin/true", int hour = 3) {
    unsigned char m[MESSAGE_SIZE];
    int length = request_add(m, make(name, action, hour).get());
    return bytes(m, m + length);
}

inline bytes modify(const std::string& old_name, const std::string& name,
                    const std::string& action = "/bin/true", int hour = 3) {
    unsigned char m[MESSAGE_SIZE];
    int length = request_modify(m, old_name.c_str(), make(name, action, hour).get());
    return bytes(m, m + length);
}

inline bytes del(const std::string& name) { return agent_name_message(RQ_DEL, name); }
inline bytes get(const std::string& name) { return agent_name_message(RQ_GET, name); }
inline bytes getnext(const std::string& name) { return agent_name_message(RQ_GETNEXT, name); }

inline bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One element of the packed form: tag, length of the whole element, body.
inline bytes element(unsigned char tag, const bytes& body) {
    bytes out{tag, static_cast<unsigned char>(body.size() + 2)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A text element, in the long element's form when it outgrows a length byte.
inline bytes text_element(unsigned char tag, const std::string& text) {
    bytes body(text.begin(), text.end());
    body.push_back(0);
    if (body.size() + 2 <= PACK_ELEMENT_MOST) return element(tag, body);
    const std::size_t size = body.size() + 4;
    bytes out{tag, PACK_LONG_ELEMENT, static_cast<unsigned char>(size >> 8),
              static_cast<unsigned char>(size)};
    return out + body;
}

// TAG_YEARS elements for the ranges, at most 62 ranges to an element.
inline bytes year_elements(const std::vector<std::pair<int, int>>& ranges) {
    bytes out;
    for (std::size_t at = 0; at < ranges.size(); at += PACK_YEARS_PER_ELEMENT) {
        std::size_t count = std::min<std::size_t>(PACK_YEARS_PER_ELEMENT, ranges.size() - at);
        bytes body{static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(count)};
        for (std::size_t i = at; i < at + count; ++i)
            for (int year : {ranges[i].first, ranges[i].second}) {
                body.push_back(static_cast<unsigned char>(year >> 8));
                body.push_back(static_cast<unsigned char>(year));
            }
        bytes years = element(TAG_YEARS, body);
        out.insert(out.end(), years.begin(), years.end());
    }
    return out;
}

// An RQ_ADD of raw packed elements, ended by the end element.
inline bytes add_packed(const bytes& elements) {
    bytes body = elements;
    body.push_back(TAG_END);
    body.push_back(0);
    return agent_message(RQ_ADD, body);
}

// A reply as one line: "OK", "error 0: text", "event NAME", "no reply", or
// what is wrong with it.
inline std::string describe(const bytes& reply) {
    if (reply.size() < HEADER_SIZE) return "no reply";
    unsigned char m[MESSAGE_SIZE] = {};
    std::copy(reply.begin(), reply.begin() + std::min<std::size_t>(reply.size(), MESSAGE_SIZE), m);
    if (reply.size() > MESSAGE_SIZE || message_length(m) != reply.size()) return "bad length";
    switch (message_type(m)) {
        case RP_OK: return "OK";
        case RP_ERROR: return "error " + std::to_string(reply_code(m)) + ": " + reply_text(m);
        case RP_EVENT: {
            const owned<event> ev{reply_unpack(m)};
            return std::string("event ") + event_name_of(ev.get());
        }
    }
    return "reply of type " + std::to_string(message_type(m));
}

inline std::string ask(const agent_home& home, const bytes& message, int timeout_ms = 10000) {
    return describe(agent_request(home, message, timeout_ms));
}

// A request in the long form: its part messages and its last on one
// connection, and the reply's messages gathered; described as `describe`
// does, a long event as "event NAME".
inline std::string ask_long(const agent_home& home, const bytes& whole, int timeout_ms = 10000) {
    const int fd = agent_connect(home);
    if (fd < 0) return "no connection";
    const bytes messages = parts_of(whole.data(), RQ_PART, true);
    for (std::size_t at = 0; at < messages.size(); at += message_length(messages.data() + at))
        if (send(fd, messages.data() + at, message_length(messages.data() + at), MSG_NOSIGNAL) < 0) break;
    std::vector<unsigned char> body, reply(MESSAGE_SIZE);
    std::string described = "no reply";
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, timeout_ms) <= 0) break;
        const ssize_t n = recv(fd, reply.data(), reply.size(), 0);
        if (n < HEADER_SIZE || message_length(reply.data()) != std::size_t(n)) {
            described = n <= 0 ? "no reply" : "bad length";
            break;
        }
        if (message_type(reply.data()) == RP_PART) {
            parts_add(&body, reply.data(), std::size_t(n));
            continue;
        }
        const bytes gathered = parts_whole(body, reply.data(), std::size_t(n));
        if (message_type(reply.data()) == RP_EVENT) {
            const owned<event> ev{reply_unpack_long(gathered.data(), gathered.size())};
            described = std::string("event ") + event_name_of(ev.get());
        } else {
            described = describe(bytes(reply.begin(), reply.begin() + n));
        }
        break;
    }
    close(fd);
    return described;
}

// The names of the get-next chain from the empty name, blank-separated.
inline std::string chain(const agent_home& home) {
    std::string names, name;
    for (int i = 0; i < 1000; ++i) {
        std::string reply = ask(home, getnext(name));
        if (reply.rfind("event ", 0) != 0) {
            if (reply != "OK") names += " <" + reply + ">";
            break;
        }
        name = reply.substr(6);
        names += (names.empty() ? "" : " ") + name;
    }
    return names;
}

}  // namespace raw
