// Paged names and status rows, every page on one connection as a stream, or
// one exchange a page; and the event fetched at once.
#include "client/agent_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/agent_client.h"
#include "common/alloc.h"
#include "common/conditions.h"
#include "common/nocase.h"

namespace {

int unexpected() {
    note_errorf(COND_AGENT, "Unexpected reply from background agent.");
    return -1;
}

bool exchange(uint16_t type, const char* name, uint16_t reply_type) {
    request_named(agent_request_buffer(), type, name);
    if (agent_transact() == 0) return false;
    if (message_type(agent_reply_buffer()) == reply_type) return true;
    unexpected();
    return false;
}

// A full page that names nothing would have the caller ask again for ever.
int checked_count(int count, bool more) { return count == 0 && more ? unexpected() : count; }

struct climbing {
    std::string previous;
    agent_name_sink put;
    void* context;
    bool climbs = true;
};

void put_climbing(const char* name, void* context) {
    auto* state = static_cast<climbing*>(context);
    if (!state->climbs) return;
    if (compare_nocase(name, state->previous.c_str()) <= 0) {
        note_errorf(COND_AGENT, "The agent gave \"%.40s\" after \"%.40s\".", name, state->previous.c_str());
        state->climbs = false;
        return;
    }
    state->previous = name;
    state->put(name, state->context);
}

// One page of a stream of names: 1 when more follow, 0 for the last, -1
// after a note.
int take_names_page(void* context) {
    auto* state = static_cast<climbing*>(context);
    if (message_type(agent_reply_buffer()) != RP_NAMES) return unexpected();
    uint8_t flags = 0;
    const int count = read_names_reply(agent_reply_buffer(), &flags, put_climbing, state);
    if (count < 0) return unexpected();
    if (!state->climbs || checked_count(count, flags & REPLY_MORE) < 0) return -1;
    return flags & REPLY_MORE ? 1 : 0;
}

// Every status row, page after page of a stream or of exchanges, each
// following the one before.
struct status_rows_taken {
    std::vector<event_status>* rows;
    bool history_unavailable = false;
};

// Appends the rows of the status rows page in the reply buffer: 1 when more
// follow, 0 for the last, -1 after a note.
int take_status_rows_page(void* context) {
    auto* taken = static_cast<status_rows_taken*>(context);
    if (message_type(agent_reply_buffer()) != RP_STATUS_ROWS) return unexpected();
    event_status page[STATUS_ROWS_PAGE_MAX];
    uint8_t flags = 0;
    const int count = read_status_rows_reply(agent_reply_buffer(), &flags, page, STATUS_ROWS_PAGE_MAX);
    if (count < 0) return unexpected();
    const bool more = flags & REPLY_MORE;
    if (checked_count(count, more) < 0) return -1;
    for (int i = 0; i < count; ++i) {
        if (!taken->rows->empty() && compare_nocase(page[i].name, taken->rows->back().name) <= 0) {
            note_errorf(COND_AGENT, "The agent gave \"%.40s\" after \"%.40s\".", page[i].name,
                        taken->rows->back().name);
            return -1;
        }
        taken->rows->push_back(page[i]);
    }
    taken->history_unavailable |= (flags & REPLY_HISTORY_UNAVAILABLE) != 0;
    return more ? 1 : 0;
}

// Every event, message after message of a stream or of get-next exchanges.
struct events_taken {
    std::string previous;
    agent_event_sink put;
    void* context;
    bool long_next = false;  // the chain stopped at an event that goes only in the long form
};

// Hands on the event in the reply buffer: 1 when more may follow, 0 at the
// end of the list (RP_OK), -1 after a note.
int take_event(void* context) {
    auto* taken = static_cast<events_taken*>(context);
    const uint16_t type = message_type(agent_reply_buffer());
    if (type == RP_OK) return 0;
    if (agent_reply_too_large()) {
        taken->long_next = true;
        return 0;
    }
    if (type != RP_EVENT) return unexpected();
    owned<event> ev{agent_reply_event()};
    if (ev == nullptr) return unexpected();
    const char* name = event_name_of(ev.get());
    if (compare_nocase(name, taken->previous.c_str()) <= 0) {
        note_errorf(COND_AGENT, "The agent gave \"%.40s\" after \"%.40s\".", name, taken->previous.c_str());
        return -1;
    }
    taken->previous = name;
    taken->put(std::move(ev), taken->context);
    return 1;
}

}  // namespace

// An event that goes only in the long form stops the stream; it is fetched
// by a get-next in the long form, and the stream goes on after it.
bool agent_each_event(agent_event_sink put, void* context) {
    events_taken taken{"", put, context};
    for (;;) {
        taken.long_next = false;
        request_named(agent_request_buffer(), RQ_EVENTS_STREAM, taken.previous.c_str());
        const int16_t streamed = agent_transact_stream(take_event, &taken);
        if (streamed < 0) break;
        if (streamed == 0) return false;
        if (!taken.long_next) return true;
        request_named(agent_request_buffer(), RQ_GETNEXT, taken.previous.c_str());
        if (agent_transact_event() == 0 || take_event(&taken) < 0) return false;
    }
    // An agent without the stream: an exchange an event.
    for (int more = 1; more > 0;) {
        request_named(agent_request_buffer(), RQ_GETNEXT, taken.previous.c_str());
        more = agent_transact_event() == 0 ? -1 : take_event(&taken);
        if (more < 0) return false;
    }
    return true;
}

int agent_names_page(const char* after, agent_name_sink put, void* context, bool* more) {
    if (!exchange(RQ_NAMES, after, RP_NAMES)) return -1;
    uint8_t flags = 0;
    const int count = read_names_reply(agent_reply_buffer(), &flags, put, context);
    if (count < 0) return unexpected();
    *more = flags & REPLY_MORE;
    return checked_count(count, *more);
}

bool agent_each_name(agent_name_sink put, void* context) {
    climbing state{"", put, context};
    request_named(agent_request_buffer(), RQ_NAMES_STREAM, "");
    if (const int16_t streamed = agent_transact_stream(take_names_page, &state); streamed >= 0)
        return streamed == 1;
    // An agent without streams: a page per exchange.
    for (bool more = true; more;) {
        // A page is asked for after the last name taken.
        const std::string after = state.previous;
        if (agent_names_page(after.c_str(), put_climbing, &state, &more) < 0) return false;
        if (!state.climbs) return false;
        if (more && state.previous == after) return unexpected() == 0;
    }
    return true;
}

int agent_status_rows_page(const char* after, event_status* rows, bool* more, bool* history_unavailable) {
    if (!exchange(RQ_STATUS_ROWS, after, RP_STATUS_ROWS)) return -1;
    uint8_t flags = 0;
    const int count = read_status_rows_reply(agent_reply_buffer(), &flags, rows, STATUS_ROWS_PAGE_MAX);
    if (count < 0) return unexpected();
    *more = flags & REPLY_MORE;
    *history_unavailable = flags & REPLY_HISTORY_UNAVAILABLE;
    return checked_count(count, *more);
}

bool agent_all_status_rows(std::vector<event_status>* rows, bool* history_unavailable) {
    rows->clear();
    status_rows_taken taken{rows};
    request_named(agent_request_buffer(), RQ_STATUS_ROWS_STREAM, "");
    int16_t streamed = agent_transact_stream(take_status_rows_page, &taken);
    // An agent without streams: a page per exchange.
    for (int more = streamed < 0 ? 1 : 0; more > 0;) {
        const std::string after = rows->empty() ? "" : rows->back().name;
        request_named(agent_request_buffer(), RQ_STATUS_ROWS, after.c_str());
        more = agent_transact() == 0 ? -1 : take_status_rows_page(&taken);
        streamed = more < 0 ? 0 : 1;
    }
    *history_unavailable = taken.history_unavailable;
    return streamed == 1;
}

owned<event> agent_get_now(const char* name) {
    request_named(agent_request_buffer(), RQ_GET_NOW, name);
    if (agent_transact_event() == 0) return nullptr;
    if (message_type(agent_reply_buffer()) != RP_EVENT) {
        unexpected();
        return nullptr;
    }
    return agent_reply_event();
}

bool agent_running(std::vector<running_entry>* entries) {
    entries->clear();
    int64_t after = 0;
    for (bool more = true; more;) {
        request_running(agent_request_buffer(), after);
        if (agent_transact() == 0) return false;
        if (message_type(agent_reply_buffer()) != RP_RUNNING) return unexpected() == 0;
        running_entry page[MESSAGE_SIZE / 22];
        const int count = read_running_reply(agent_reply_buffer(), page, MESSAGE_SIZE / 22, &more);
        if (count < 0) return unexpected() == 0;
        if (checked_count(count, more) < 0) return false;
        for (int i = 0; i < count; ++i) {
            if (page[i].history_id <= after) return unexpected() == 0;
            after = page[i].history_id;
            entries->push_back(page[i]);
        }
        if (count == 0) break;
    }
    return true;
}

bool agent_retries(std::vector<planned_retry>* entries) {
    entries->clear();
    for (bool more = true; more;) {
        request_retries(agent_request_buffer(), entries->empty() ? "" : entries->back().name);
        if (agent_transact() == 0) return false;
        if (message_type(agent_reply_buffer()) != RP_RETRIES) return unexpected() == 0;
        planned_retry page[MESSAGE_SIZE / 12];
        const int count = read_retries_reply(agent_reply_buffer(), page, MESSAGE_SIZE / 12, &more);
        if (count < 0) return unexpected() == 0;
        if (checked_count(count, more) < 0) return false;
        entries->insert(entries->end(), page, page + count);
    }
    return true;
}

bool agent_waiting(std::vector<waiting_entry>* entries) {
    entries->clear();
    for (bool more = true; more;) {
        request_waiting(agent_request_buffer(), uint16_t(std::min<std::size_t>(entries->size(), UINT16_MAX)));
        if (agent_transact() == 0) return false;
        if (message_type(agent_reply_buffer()) == RP_ERROR) return true;  // an agent without waits
        if (message_type(agent_reply_buffer()) != RP_WAITING) return unexpected() == 0;
        const int count = read_waiting_reply(agent_reply_buffer(), entries, &more);
        if (count < 0) return unexpected() == 0;
        if (checked_count(count, more) < 0) return false;
        if (count == 0) break;
    }
    return true;
}
